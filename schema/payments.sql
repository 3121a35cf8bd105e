-- Card payments: the table Bancaria (one row per bank card transaction, with the columns of the
-- bank library operations and of the card gateway sale; every column nullable) and the bank
-- operations' statements on it. A bank transaction being sent keeps until when its request may
-- still be out at the bank (EnCursoHasta: sent then, plus the bank's time limit and a margin) and
-- the server process that sent it (EnviadaPor, process_identity.hpp); the first is cleared when
-- its answer, or its unknown outcome, is stored.

-- @script Bancaria
CREATE TABLE IF NOT EXISTS Bancaria (
    BancariaID INTEGER NOT NULL PRIMARY KEY,
    Fecha TIMESTAMP,
    EstacionID INTEGER,
    TramaID INTEGER,
    NoControl CITEXT COLLATE NOCASE,
    BombaID INTEGER,
    ImporteOriginal DECIMAL_REAL,
    Importe DECIMAL_REAL,
    PostEntryMode CITEXT COLLATE NOCASE,
    TipoTransaccion CITEXT COLLATE NOCASE,
    Cancelada INTEGER,
    Cerrada INTEGER,
    Despachador CITEXT COLLATE NOCASE,
    DespachadorID INTEGER,
    TurnoID INTEGER,
    Tarjeta CITEXT COLLATE NOCASE,
    TerminalID CITEXT COLLATE NOCASE,
    TipoVenta INTEGER,
    AuthCode CITEXT COLLATE NOCASE,
    Referencia CITEXT COLLATE NOCASE,
    BancoEmisor CITEXT COLLATE NOCASE,
    MarcaTarjeta CITEXT COLLATE NOCASE,
    TipoTarjeta CITEXT COLLATE NOCASE,
    PaywCode CITEXT COLLATE NOCASE,
    PaywResult CITEXT COLLATE NOCASE,
    TextResult CITEXT COLLATE NOCASE,
    RefNoControl CITEXT COLLATE NOCASE,
    Terminal CITEXT COLLATE NOCASE,
    Comision DECIMAL_REAL,
    Supervisor CITEXT COLLATE NOCASE,
    Track1 CITEXT COLLATE NOCASE,
    Track2 CITEXT COLLATE NOCASE,
    Resultado CITEXT COLLATE NOCASE,
    Ticket INTEGER,
    Serie CITEXT COLLATE NOCASE,
    Aprobada INTEGER,
    TxID CITEXT COLLATE NOCASE,
    Type CITEXT COLLATE NOCASE,
    CardType CITEXT COLLATE NOCASE,
    GrupoCaja INTEGER,
    TipoBancariaID INTEGER,
    EnCursoHasta TIMESTAMP,
    EnviadaPor CITEXT COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS Bancaria_NoControl ON Bancaria (EstacionID, NoControl);
-- The transactions of unknown outcome, which hold back what could do the same again.
CREATE INDEX IF NOT EXISTS Bancaria_Desconocida ON Bancaria (EstacionID) WHERE PaywResult = 'U';
-- A station's charges by sequence: a charge repeated under another control number is found by it.
CREATE INDEX IF NOT EXISTS Bancaria_Trama ON Bancaria (EstacionID, TramaID);

-- @command Insert_dbo.Bancaria
INSERT INTO Bancaria (BancariaID, Fecha, EstacionID, TramaID, NoControl, BombaID, ImporteOriginal, Importe,
                      PostEntryMode, TipoTransaccion, Cancelada, Cerrada, Despachador, DespachadorID, TurnoID, Tarjeta,
                      TerminalID, TipoVenta)
VALUES (:BancariaID, :Fecha, :EstacionID, :TramaID, :NoControl, :BombaID, :ImporteOriginal, :Importe,
        :PostEntryMode, :TipoTransaccion, :Cancelada, :Cerrada, :Despachador, :DespachadorID, :TurnoID, :Tarjeta,
        :TerminalID, :TipoVenta)

-- @dataset Bancaria_CierreTransaccion
-- The transaction of a station's control number (the earliest row when several carry it).
SELECT BancariaID, Fecha, EstacionID, TurnoID, NoControl, TipoTransaccion, Cancelada, Cerrada, Referencia, AuthCode,
       Tarjeta, Importe, TramaID, Despachador, TipoVenta, TerminalID, ImporteOriginal, RefNoControl
FROM Bancaria
WHERE EstacionID = :EstacionID AND NoControl = :NoControl
ORDER BY BancariaID

-- @command Bancaria_Intento
-- A transaction about to be sent: of unknown outcome until its answer is stored, with the control
-- number it refers to (the holds of unknown refunds and cancellations look for it), until when it
-- may be out at the bank and the process sending it.
UPDATE Bancaria SET PaywResult = 'U', RefNoControl = :RefNoControl, EnCursoHasta = :EnCursoHasta,
       EnviadaPor = :EnviadaPor
WHERE BancariaID = :BancariaID

-- @command Bancaria_RespuestaIntento
-- The answer of a sent transaction on the row its attempt marked, in place of the mark: what a
-- repeated request is answered from (Bancaria_EnviadaAntes). The request is no longer out.
UPDATE Bancaria SET AuthCode = :AuthCode, Referencia = :Referencia, PaywCode = :PaywCode, PaywResult = :PaywResult,
       TextResult = :TextResult, EnCursoHasta = NULL
WHERE BancariaID = :BancariaID

-- @command Bancaria_Rechazo
-- A transaction answered without being sent (refused by a check, or repeating one already sent):
-- "E" and what the caller was told, unless it carries a result already.
UPDATE Bancaria SET PaywResult = 'E', TextResult = :TextResult
WHERE BancariaID = :BancariaID AND (PaywResult IS NULL OR PaywResult = '')

-- @dataset Bancaria_EnviadaAntes
-- A station's transaction already sent under the control number :NoControl (its result letter
-- neither empty nor "E", the letter of one that never left), other than the row :BancariaID; for a
-- sale or pre-authorisation (:Cobro 1) also an approved one of the same type, sequence, card,
-- amount and terminal time, the same charge under another control number. The earliest first.
SELECT BancariaID, PaywResult, AuthCode, Referencia, PaywCode, TextResult, BancoEmisor, MarcaTarjeta, TipoTarjeta,
       EnCursoHasta, EnviadaPor
FROM Bancaria
WHERE EstacionID = :EstacionID AND NoControl = :NoControl AND BancariaID <> :BancariaID
  AND PaywResult IS NOT NULL AND PaywResult NOT IN ('', 'E')
UNION ALL
SELECT BancariaID, PaywResult, AuthCode, Referencia, PaywCode, TextResult, BancoEmisor, MarcaTarjeta, TipoTarjeta,
       EnCursoHasta, EnviadaPor
FROM Bancaria
WHERE :Cobro = 1 AND EstacionID = :EstacionID AND TramaID = :TramaID AND BancariaID <> :BancariaID
  AND PaywResult = 'A' AND TipoTransaccion = :TipoTransaccion AND Tarjeta = :Tarjeta
  AND ImporteOriginal >= :ImporteDesde AND ImporteOriginal <= :ImporteHasta AND Fecha = :Fecha
ORDER BY BancariaID

-- @dataset Bancaria_BloqueaCobro
-- Taken first by the transaction that marks a charge as sent (a bank card charge, a card gateway
-- sale, an airtime top-up), so that two calls making the same charge, on one server or on two
-- sharing the database, check for the other's mark and write their own one after the other. On
-- SQLite the transaction itself holds the write lock from its start.
-- @dialect sqlite
SELECT CAST(:Clave AS TEXT) AS Clave
-- @dialect postgresql
SELECT CAST(:Clave AS text) AS Clave
FROM (SELECT pg_advisory_xact_lock(hashtext(CAST(:Clave AS text)))) AS espera

-- The three holds below give each attempt of unknown outcome they find with until when it may be
-- out at the bank and the process that sent it: one still out is in progress.

-- @dataset Bancaria_CobroDesconocido
-- The station's sales and pre-authorisations of a sequence and card whose outcome nobody knows yet.
SELECT EnCursoHasta, EnviadaPor FROM Bancaria
WHERE EstacionID = :EstacionID AND PaywResult = 'U' AND TramaID = :TramaID AND Tarjeta = :Tarjeta
  AND TipoTransaccion IN ('VENTA', 'PREAUTORIZACION')

-- @dataset Bancaria_PostautorizacionDesconocida
-- The post-authorisations of a station's pre-authorisation whose outcome nobody knows yet.
SELECT EnCursoHasta, EnviadaPor FROM Bancaria
WHERE EstacionID = :EstacionID AND PaywResult = 'U' AND TipoTransaccion = 'POSTAUTORIZACION'
  AND RefNoControl = :RefNoControl

-- @dataset Bancaria_ReversionDesconocida
-- The refunds, cancellations and reversals of a station's transaction whose outcome nobody knows
-- yet: by the control numbers they referred to, the one a caller named, the sale it leads to and
-- the post-authorisations that closed that sale; and the post-authorisations of that sale whose
-- outcome nobody knows (the sale may have been closed by one).
SELECT EnCursoHasta, EnviadaPor FROM Bancaria
WHERE EstacionID = :EstacionID AND PaywResult = 'U'
  AND ((TipoTransaccion IN ('DEVOLUCION', 'CANCELACION', 'REVERSA')
        AND (RefNoControl IN (:NoControl, :NoControlVenta)
             OR RefNoControl IN (SELECT p.NoControl FROM Bancaria p
                                 WHERE p.EstacionID = :EstacionID AND p.TipoTransaccion = 'POSTAUTORIZACION'
                                   AND p.RefNoControl = :NoControlVenta)))
       OR (TipoTransaccion = 'POSTAUTORIZACION' AND RefNoControl IN (:NoControl, :NoControlVenta)))

-- @dataset Bancaria_ConsultaConsumo
-- The consumption of a bank card sale: its sequence number at the station, its amount (from
-- :ImporteDesde to :ImporteHasta) and a load time near the sale's (from :Desde, before :Hasta);
-- the newest such. A terminal's sequence numbers start again, so the number alone may find an
-- older, unrelated sale.
SELECT Importe, EstacionID, PosicionCarga, Turno, SecuenciaVenta, Tarjeta, ProductoID, Cantidad, Precio, IEPS
FROM Consumo
WHERE SecuenciaVenta = :TramaID AND EstacionID = :EstacionID AND Serie = 'BANCA'
  AND Importe >= :ImporteDesde AND Importe <= :ImporteHasta AND FechaCarga >= :Desde AND FechaCarga < :Hasta
ORDER BY ConsumoID DESC

-- @dataset Bancaria_ConsultaConsumo2
-- The consumptions of a bank card transaction (VehiculoID holds its BancariaID), in the order
-- they were written.
SELECT Importe, EstacionID, PosicionCarga, Turno, SecuenciaVenta, Tarjeta, ProductoID, Cantidad, Precio, IEPS
FROM Consumo
WHERE VehiculoID = :BancariaID AND EstacionID = :EstacionID AND Serie = 'BANCA'
ORDER BY ConsumoID

-- The answer of the bank, stored by spUpdateRespuestaBancaria (bank/bancaria_rows.cpp runs its
-- two chains of conditions; each statement below is one branch).

-- @command spUpdateRespuestaBancaria.Venta
UPDATE Bancaria SET AuthCode = :AuthCode, Referencia = :Referencia, BancoEmisor = :BancoEmisor,
       MarcaTarjeta = :MarcaTarjeta, TipoTarjeta = :TipoTarjeta, PaywCode = :PaywCode, PaywResult = :PaywResult,
       TextResult = :TextResult, Cerrada = :Cerrada
WHERE BancariaID = :BancariaID

-- @command spUpdateRespuestaBancaria.Preautorizacion
UPDATE Bancaria SET AuthCode = :AuthCode, Referencia = :Referencia, BancoEmisor = :BancoEmisor,
       MarcaTarjeta = :MarcaTarjeta, TipoTarjeta = :TipoTarjeta, PaywCode = :PaywCode, PaywResult = :PaywResult,
       TextResult = :TextResult
WHERE BancariaID = :BancariaID

-- @command spUpdateRespuestaBancaria.Postautorizacion
UPDATE Bancaria SET AuthCode = :AuthCode, Referencia = :Referencia, PaywCode = :PaywCode, PaywResult = :PaywResult,
       TextResult = :TextResult, RefNoControl = :RefNoControl, Tarjeta = :Tarjeta, Cerrada = :Cerrada
WHERE BancariaID = :BancariaID

-- @command spUpdateRespuestaBancaria.Cancela
-- Only a transaction not yet cancelled: of two cancellations that raced, one marks it.
UPDATE Bancaria SET Cancelada = 1 WHERE BancariaID = :BancariaID AND COALESCE(Cancelada, 0) = 0

-- @command spUpdateRespuestaBancaria.Llave
UPDATE Bancaria SET PaywResult = :PaywResult, Cerrada = :Cerrada WHERE BancariaID = :BancariaID

-- @command spUpdateRespuestaBancaria.Declinada
-- A sale or pre-authorisation declined, rejected or of unknown outcome ("U").
UPDATE Bancaria SET PaywCode = :PaywCode, PaywResult = :PaywResult, TextResult = :TextResult
WHERE BancariaID = :BancariaID

-- @command spUpdateRespuestaBancaria.Devolucion
-- Only while the sale still holds the refund: two refunds together never take it below zero.
UPDATE Bancaria SET ImporteOriginal = :ImporteOriginal, Importe = Importe - :Importe
WHERE BancariaID = :BancariaID AND Importe >= :Importe

-- @command spUpdateRespuestaBancaria.Respuesta
-- The own row of a cancellation, whatever the answer.
UPDATE Bancaria SET AuthCode = :AuthCode, Referencia = :Referencia, PaywCode = :PaywCode, PaywResult = :PaywResult,
       TextResult = :TextResult, Tarjeta = :Tarjeta, Cerrada = :Cerrada, Importe = :Importe,
       RefNoControl = :RefNoControl
WHERE BancariaID = :BancariaID

-- @command spUpdateRespuestaBancaria.RespuestaDevolucion
-- The own row of a refund, whatever the answer.
UPDATE Bancaria SET AuthCode = :AuthCode, Referencia = :Referencia, PaywCode = :PaywCode, PaywResult = :PaywResult,
       TextResult = :TextResult, Cerrada = :Cerrada, Tarjeta = :Tarjeta, RefNoControl = :RefNoControl
WHERE BancariaID = :BancariaID

-- @command spUpdateRespuestaBancaria.CierraPreautorizacion
UPDATE Bancaria SET TramaID = :TramaID, Importe = :Importe, Cerrada = 1 WHERE BancariaID = :BancariaID
