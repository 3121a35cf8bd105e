-- Card payments through the card gateway's web form (Bancaria, CashBack): the row of each decided
-- attempt in Bancaria, the replay of an approved ticket, the card's use on one day and its
-- attempts of unknown outcome.

-- @script Bancaria gateway indexes
CREATE INDEX IF NOT EXISTS Bancaria_Ticket ON Bancaria (Ticket, EstacionID, Serie);
CREATE INDEX IF NOT EXISTS Bancaria_TarjetaDia ON Bancaria (Tarjeta, Serie, Fecha);
-- The attempts of unknown outcome of each card, which hold back its charges whatever their day.
CREATE INDEX IF NOT EXISTS Bancaria_TarjetaDesconocida ON Bancaria (Tarjeta, Serie) WHERE PaywResult = 'U';

-- @script BancariaHuella
-- The fingerprint of the whole card number of each gateway attempt (an HMAC under the secret
-- BA_ClaveHuella, which the database does not hold): the replay and daily checks compare it, as
-- the truncated number in Bancaria.Tarjeta may be shared by two cards. Attempts stored before
-- fingerprints were kept have none and compare their truncated number.
CREATE TABLE IF NOT EXISTS BancariaHuella (
    BancariaID INTEGER NOT NULL PRIMARY KEY,
    Huella VARCHAR(64) NOT NULL
);

-- @command Insert_dbo BancariaHuella
INSERT INTO BancariaHuella (BancariaID, Huella) VALUES (:BancariaID, :Huella)

-- @command Insert_dbo BancariaPasarela
-- PaywResult is "U" for an attempt whose outcome nobody knows (the post went out, no whole answer
-- came back) and NULL otherwise.
INSERT INTO Bancaria (BancariaID, Terminal, Fecha, Importe, Comision, Supervisor, Tarjeta, Track1, Track2, Resultado,
                      BombaID, EstacionID, Ticket, Serie, Aprobada, TxID, Type, CardType, BancoEmisor, GrupoCaja,
                      TipoBancariaID, PaywResult)
VALUES (:BancariaID, :Terminal, :Fecha, :Importe, :Comision, :Supervisor, :Tarjeta, :Track1, :Track2, :Resultado,
        :BombaID, :EstacionID, :Ticket, :Serie, :Aprobada, :TxID, :Type, :CardType, :BancoEmisor, :GrupoCaja,
        :TipoBancariaID, :PaywResult)

-- @command Update_dbo BancariaPasarela
-- The gateway's answer on the attempt written before its post (with PaywResult "U"): "U" stays
-- while the outcome is unknown, NULL otherwise.
UPDATE Bancaria SET Resultado = :Resultado, Aprobada = :Aprobada, TxID = :TxID, Type = :Type, CardType = :CardType,
       BancoEmisor = :BancoEmisor, PaywResult = :PaywResult
WHERE BancariaID = :BancariaID

-- @dataset spBuscaBancaria
-- The attempts of a ticket, approved ones first; the card (its fingerprint, when it has one) and
-- amount tell whether a repeated call is the same sale.
SELECT b.Aprobada, b.Resultado, b.Tarjeta, b.Importe, h.Huella
FROM Bancaria b LEFT JOIN BancariaHuella h ON h.BancariaID = b.BancariaID
WHERE b.Ticket = :Ticket AND b.EstacionID = :EstacionID AND b.Serie = :Serie
ORDER BY b.Aprobada DESC, b.BancariaID

-- @dataset spBuscaBancariaFecha
-- The card's attempts in the series (its truncated number, and its fingerprint where the attempt
-- has one). Total: its uses on one calendar day (from :Desde, before :Hasta) that were not errors
-- or refusals; an attempt of unknown outcome is a use (the card may have been charged).
-- Desconocidos: its attempts of unknown outcome on any day, which hold back every new charge of
-- the card until a person settles them.
SELECT (SELECT COUNT(*)
        FROM Bancaria b LEFT JOIN BancariaHuella h ON h.BancariaID = b.BancariaID
        WHERE b.Tarjeta = :Tarjeta AND (h.Huella IS NULL OR h.Huella = :Huella) AND b.Serie = :Serie
          AND b.Fecha >= :Desde AND b.Fecha < :Hasta
          AND (COALESCE(b.Resultado, '') NOT LIKE '%ERROR%' OR b.PaywResult = 'U')) AS Total,
       (SELECT COUNT(*)
        FROM Bancaria b LEFT JOIN BancariaHuella h ON h.BancariaID = b.BancariaID
        WHERE b.Tarjeta = :Tarjeta AND (h.Huella IS NULL OR h.Huella = :Huella) AND b.Serie = :Serie
          AND b.PaywResult = 'U') AS Desconocidos

-- @script ClaveComprobacion
-- A check value of a secret of the configuration that every server of the database must share
-- (Clave names the configuration key): an HMAC of a fixed label under the secret, which does not
-- give the secret back. The first server to start writes it; the others compare theirs with it.
CREATE TABLE IF NOT EXISTS ClaveComprobacion (
    Clave VARCHAR(40) NOT NULL PRIMARY KEY,
    Comprobacion VARCHAR(64) NOT NULL
);

-- @command Insert_ClaveComprobacion
-- Only the first server's value is kept: a second insert of the same key changes nothing.
INSERT INTO ClaveComprobacion (Clave, Comprobacion) VALUES (:Clave, :Comprobacion)
ON CONFLICT (Clave) DO NOTHING

-- @dataset spClaveComprobacion
SELECT Comprobacion FROM ClaveComprobacion WHERE Clave = :Clave
