-- Receivables: movements and document balances of customers, the period closing, the open
-- documents and invoices of a customer, the cancellation of receipts, the change log of the
-- catalogue screens and the report definitions.

-- @script Consumo por periodo
-- The period closing finds the uninvoiced consumptions of a customer and period.
CREATE INDEX IF NOT EXISTS Consumo_Periodo ON Consumo (ClienteID, Ejercicio, Periodo, Facturado);

-- @command spInsertarMovimiento
INSERT INTO Movimiento (MovimientoID, FechaMovimiento, FechaVencimiento, Referencia, Ejercicio, Periodo,
                        CargoAbono, Cargo, Abono, FechaRegistro, Origen, AfectaSaldos, TipoMovimientoID,
                        UsuarioID, ClienteID)
VALUES (:MovimientoID, :FechaMovimiento, :FechaVencimiento, :Referencia, :Ejercicio, :Periodo,
        :CargoAbono, :Cargo, :Abono, :FechaRegistro, :Origen, :AfectaSaldos, :TipoMovimientoID,
        :UsuarioID, :ClienteID)

-- @dataset spInsertaSaldoDocumentos_CompartirMovimiento
-- Taken first by the transaction that writes a balance line: the line's movement row, shared, so
-- that lines of one movement are written side by side while its invoice's cancellation, which
-- locks the row for its check and deletions, either waits for them and sees them or is waited
-- for. No row when the movement does not exist. On SQLite the transaction holds the write lock
-- from its start.
-- @dialect sqlite
SELECT MovimientoID AS "MovimientoID" FROM Movimiento WHERE MovimientoID = :MovimientoID
-- @dialect postgresql
SELECT MovimientoID AS "MovimientoID" FROM Movimiento WHERE MovimientoID = :MovimientoID FOR KEY SHARE

-- @command spInsertaSaldoDocumentos
INSERT INTO SaldoDocumento (SaldoDocumentoID, Fecha, FechaVencimiento, Cargo, Abono, Referencia, ClienteID,
                            MovimientoID, ReciboID, BancoID)
VALUES (:SaldoDocumentoID, :Fecha, :FechaVencimiento, :Cargo, :Abono, :Referencia, :ClienteID,
        :MovimientoID, :ReciboID, :BancoID)

-- @dataset dbo Cliente
SELECT ClienteID AS "ClienteID", Nombre AS "Nombre", PlazoPago AS "PlazoPago", FormaPagoID AS "FormaPagoID"
FROM Cliente
ORDER BY ClienteID

-- @dataset CargoCierreCliente
-- Marks the customer's uninvoiced consumptions of the period as invoiced and gives the amount of
-- each row it marked: the charge of the closing is exactly what this statement marked, so a
-- consumption recorded meanwhile is either charged now or left for the next closing, and two
-- closings never charge one consumption twice. Only customers with a payment form other than 1
-- are charged: one without a payment form (NULL) is not.
UPDATE Consumo SET Facturado = 1
WHERE ClienteID = :ClienteID AND Periodo = :Periodo AND Ejercicio = :Ejercicio AND Facturado = 0
  AND EXISTS (SELECT 1 FROM Cliente
              WHERE Cliente.ClienteID = Consumo.ClienteID AND Cliente.FormaPagoID <> 1)
RETURNING Importe AS "Importe"

-- @dataset spSaldoDocumento
-- The open documents of a customer: the documents (SaldoDocumentoID and movement) whose lines
-- still owe more than 0, each with its charge line, and as Saldo what all the customer's lines
-- of the movement still owe; only those owing more than 0.5.
SELECT DISTINCT Documento.SaldoDocumentoID AS "SaldoDocumentoID", Documento.ClienteID AS "ClienteID",
       Movimiento.Saldo AS "Saldo", Cargo.Referencia AS "Referencia", Cargo.Cargo AS "Importe",
       Cargo.Fecha AS "Fecha", Cargo.FechaVencimiento AS "Vencimiento",
       Documento.MovimientoID AS "MovimientoID"
FROM (SELECT SaldoDocumentoID, ClienteID, MovimientoID FROM SaldoDocumento
      WHERE ClienteID = :ClienteID
      GROUP BY SaldoDocumentoID, ClienteID, MovimientoID
      HAVING ROUND(SUM(Cargo - Abono), 4) > 0) Documento
JOIN SaldoDocumento Cargo ON Cargo.SaldoDocumentoID = Documento.SaldoDocumentoID
     AND Cargo.MovimientoID = Documento.MovimientoID AND Cargo.ClienteID = Documento.ClienteID
     AND Cargo.Abono = 0
JOIN (SELECT MovimientoID, ROUND(SUM(Cargo - Abono), 4) AS Saldo FROM SaldoDocumento
      WHERE ClienteID = :ClienteID
      GROUP BY MovimientoID) Movimiento ON Movimiento.MovimientoID = Documento.MovimientoID
WHERE Movimiento.Saldo > 0.5
ORDER BY Documento.SaldoDocumentoID

-- @dataset spFacturasCliente
-- The customer's invoices.
SELECT Serie AS "Serie", Folio AS "Folio", Total AS "Total"
FROM Factura
WHERE ClienteID = :ClienteID
ORDER BY FacturaID

-- @dataset BuscaDatosReciboXID
SELECT ReciboID AS "ReciboID", Folio AS "Folio", FechaCaptura AS "FechaCaptura", Cheque AS "Cheque",
       Referencia AS "Referencia", Importe AS "Importe", BancoID AS "BancoID", UsuarioID AS "UsuarioID",
       MovimientoID AS "MovimientoID", FechaMovimiento AS "FechaMovimiento",
       FechaAplicacion AS "FechaAplicacion", ClienteID AS "ClienteID", EstacionID AS "EstacionID"
FROM Recibo
WHERE ReciboID = :ReciboID

-- @command Insert_dbo.BitacoraRecibo
INSERT INTO BitacoraRecibo (BitacoraReciboID, FechaCaptura, FechaMovimiento, Folio, Cheque, Referencia, Importe,
                            UsuarioID, ClienteID, EstacionID, FechaServidor, UsuarioCancelacionID, MovimientoID)
VALUES (:BitacoraReciboID, :FechaCaptura, :FechaMovimiento, :Folio, :Cheque, :Referencia, :Importe,
        :UsuarioID, :ClienteID, :EstacionID, :FechaServidor, :UsuarioCancelacionID, :MovimientoID)

-- @command EliminaRecibo
DELETE FROM Recibo WHERE ReciboID = :ReciboID

-- @command EliminaMovimientoRecibo
DELETE FROM Movimiento WHERE MovimientoID = :MovimientoID

-- @command EliminaSaldoDocumentoRecibo
DELETE FROM SaldoDocumento WHERE ReciboID = :ReciboID

-- @command spInsertaBitacora
INSERT INTO Bitacora (BitacoraID, ClienteID, GasolineroID, UsuarioID, Tabla, Campo, ValorAnterior, ValorNuevo, Fecha)
VALUES (:BitacoraID, :ClienteID, :GasolineroID, :UsuarioID, :Tabla, :Campo, :ValorAnterior, :ValorNuevo, :Fecha)

-- @dataset BuscarReporte
SELECT SQL1 AS "SQL1", SQL2 AS "SQL2", Template AS "Template", CampoJoin AS "CampoJoin"
FROM Reporte
WHERE Nombre = :Nombre
