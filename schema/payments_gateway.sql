-- Card payments through the card gateway's web form (Bancaria, CashBack): the row of each decided
-- attempt in Bancaria, the replay of an approved ticket and the card's use on one day.

-- @script Bancaria gateway indexes
CREATE INDEX IF NOT EXISTS Bancaria_Ticket ON Bancaria (Ticket, EstacionID, Serie);
CREATE INDEX IF NOT EXISTS Bancaria_TarjetaDia ON Bancaria (Tarjeta, Serie, Fecha);

-- @command Insert_dbo BancariaPasarela
INSERT INTO Bancaria (BancariaID, Terminal, Fecha, Importe, Comision, Supervisor, Tarjeta, Track1, Track2, Resultado,
                      BombaID, EstacionID, Ticket, Serie, Aprobada, TxID, Type, CardType, BancoEmisor, GrupoCaja,
                      TipoBancariaID)
VALUES (:BancariaID, :Terminal, :Fecha, :Importe, :Comision, :Supervisor, :Tarjeta, :Track1, :Track2, :Resultado,
        :BombaID, :EstacionID, :Ticket, :Serie, :Aprobada, :TxID, :Type, :CardType, :BancoEmisor, :GrupoCaja,
        :TipoBancariaID)

-- @dataset spBuscaBancaria
-- The attempts of a ticket, approved ones first; the card and amount tell whether a repeated call
-- is the same sale.
SELECT Aprobada, Resultado, Tarjeta, Importe
FROM Bancaria
WHERE Ticket = :Ticket AND EstacionID = :EstacionID AND Serie = :Serie
ORDER BY Aprobada DESC, BancariaID

-- @dataset spBuscaBancariaFecha
-- The card's uses in the series on one calendar day (from :Desde, before :Hasta) that were not
-- errors or refusals.
SELECT COUNT(*) AS Total
FROM Bancaria
WHERE Tarjeta = :Tarjeta AND Serie = :Serie AND Fecha >= :Desde AND Fecha < :Hasta
  AND COALESCE(Resultado, '') NOT LIKE '%ERROR%'
