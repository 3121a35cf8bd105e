-- Invoice cancellation: the invoice looked up by key or by issuer, series and folio; the database
-- cancellation, which takes away the invoice's receivable (its movement and balance lines),
-- releases the loads it billed and marks it cancelled. The status that records a cancellation the
-- node service accepted while the database step failed (Status 8) is set by spUpdateStatusFactura,
-- defined with the invoice administration (invoice_administration.sql).
--
-- The database cancellation is one transaction of the statements below (EliminaFactura runs
-- them): the movement's lock, the check, the two deletions, the release, and last the mark, which is conditional on
-- Cancelada = 0; when it changes no row (another call cancelled the invoice meanwhile) everything
-- is rolled back, so two calls at once cancel an invoice once.
--
-- The lookup by issuer and folio uses the index Factura_EmisorFolio, made with the table in
-- invoicing.sql (the scripts of this file run before that one's).

-- @script SaldoDocumento_Movimiento
CREATE INDEX IF NOT EXISTS SaldoDocumento_Movimiento ON SaldoDocumento (MovimientoID);

-- @dataset FE_BuscaDatosFactura
-- By FacturaID when it is above 0, else by issuer, series and folio. UUID is "0" for an invoice
-- without a stamp (never stamped, or a CFD). CancelacionEnviada: 1 while a cancellation sent to
-- the node service has an unknown outcome.
SELECT Factura.FacturaID AS "FacturaID", Factura.Cancelada AS "Cancelada", Factura.Version AS "Version",
       COALESCE(NULLIF(Factura.UUID, ''), '0') AS "UUID", FE_RazonSocial.RFC AS "RFC", Factura.Status AS "Status",
       FE_RazonSocial.Certificado AS "Certificado", Factura.CancelacionEnviada AS "CancelacionEnviada"
FROM Factura JOIN FE_RazonSocial ON FE_RazonSocial.RazonSocialID = Factura.RazonSocialID
WHERE :FacturaID > 0 AND Factura.FacturaID = :FacturaID
UNION ALL
SELECT Factura.FacturaID AS "FacturaID", Factura.Cancelada AS "Cancelada", Factura.Version AS "Version",
       COALESCE(NULLIF(Factura.UUID, ''), '0') AS "UUID", FE_RazonSocial.RFC AS "RFC", Factura.Status AS "Status",
       FE_RazonSocial.Certificado AS "Certificado", Factura.CancelacionEnviada AS "CancelacionEnviada"
FROM Factura JOIN FE_RazonSocial ON FE_RazonSocial.RazonSocialID = Factura.RazonSocialID
WHERE :FacturaID <= 0 AND Factura.RazonSocialID = :RazonSocialID AND Factura.Serie = :Serie
  AND Factura.Folio = :Folio

-- @dataset spEliminaFactura_BloqueaMovimiento
-- Taken first by the database cancellation, before its check: the invoice's movement row, which a
-- payment applied to it shares while it writes its balance line. A payment under way is waited
-- for and its line seen by the check; a payment that comes later waits for the cancellation.
-- On SQLite the transaction holds the write lock from its start.
-- @dialect sqlite
SELECT Movimiento.MovimientoID AS "MovimientoID" FROM Movimiento
WHERE Movimiento.MovimientoID = (SELECT Factura.MovimientoID FROM Factura WHERE Factura.FacturaID = :FacturaID)
  AND Movimiento.MovimientoID <> 0
-- @dialect postgresql
SELECT Movimiento.MovimientoID AS "MovimientoID" FROM Movimiento
WHERE Movimiento.MovimientoID = (SELECT Factura.MovimientoID FROM Factura WHERE Factura.FacturaID = :FacturaID)
  AND Movimiento.MovimientoID <> 0
FOR UPDATE

-- @dataset spEliminaFactura
-- The check of the database cancellation of a CFD 2.2: no row when the invoice does not exist or
-- is cancelled; Abonos is the sum of the payments applied to its balance document.
SELECT Factura.MovimientoID AS "MovimientoID",
       COALESCE((SELECT SUM(SaldoDocumento.Abono) FROM SaldoDocumento
                 WHERE SaldoDocumento.MovimientoID = Factura.MovimientoID AND Factura.MovimientoID <> 0), 0)
       AS "Abonos"
FROM Factura WHERE Factura.FacturaID = :FacturaID AND Factura.Cancelada = 0

-- @dataset spEliminaFactura1
-- The same check for a CFDI 3.2.
SELECT Factura.MovimientoID AS "MovimientoID",
       COALESCE((SELECT SUM(SaldoDocumento.Abono) FROM SaldoDocumento
                 WHERE SaldoDocumento.MovimientoID = Factura.MovimientoID AND Factura.MovimientoID <> 0), 0)
       AS "Abonos"
FROM Factura WHERE Factura.FacturaID = :FacturaID AND Factura.Cancelada = 0

-- An invoice stored without a receivable has MovimientoID 0: that number names no movement of
-- its own, so nothing is deleted for it.

-- @command spEliminaFactura_BorraMovimiento
DELETE FROM Movimiento WHERE MovimientoID = :MovimientoID AND MovimientoID <> 0

-- @command spEliminaFactura_BorraSaldoDocumento
DELETE FROM SaldoDocumento WHERE MovimientoID = :MovimientoID AND MovimientoID <> 0

-- @command spEliminaFactura_LiberaConsumos
UPDATE Consumo SET Facturado = 0, FacturaID = 0 WHERE FacturaID = :FacturaID

-- @command spEliminaFactura_MarcaCancelada
-- Changes one row only while the invoice is live and no stamp request of it is out or of unknown
-- outcome (a stamping claim younger than ten minutes by the database's clock in UTC, or a
-- document of unknown outcome): of a cancellation and a stamping claim, only one takes the row.
-- @dialect sqlite
UPDATE Factura SET Cancelada = 1, FechaCancelacion = :FechaCancelacion, CancelacionEnviada = 0
WHERE FacturaID = :FacturaID AND Cancelada = 0 AND XMLEnviado IS NULL
  AND (TimbrandoDesde IS NULL OR TimbrandoDesde < strftime('%Y-%m-%d %H:%M:%f', 'now', '-10 minutes'))
-- @dialect postgresql
UPDATE Factura SET Cancelada = 1, FechaCancelacion = :FechaCancelacion, CancelacionEnviada = 0
WHERE FacturaID = :FacturaID AND Cancelada = 0 AND XMLEnviado IS NULL
  AND (TimbrandoDesde IS NULL OR TimbrandoDesde < clock_timestamp() AT TIME ZONE 'UTC' - INTERVAL '10 minutes')

-- @dataset Factura_EstadoTimbrado
-- 1: a stamp request of the invoice is out (a claim younger than ten minutes by the database's
-- clock in UTC); 2: otherwise, a document of it has an unknown stamp outcome; 0: neither.
-- @dialect sqlite
SELECT CASE WHEN TimbrandoDesde >= strftime('%Y-%m-%d %H:%M:%f', 'now', '-10 minutes') THEN 1
            WHEN XMLEnviado IS NOT NULL THEN 2
            ELSE 0 END AS "Estado"
FROM Factura WHERE FacturaID = :FacturaID
-- @dialect postgresql
SELECT CASE WHEN TimbrandoDesde >= clock_timestamp() AT TIME ZONE 'UTC' - INTERVAL '10 minutes' THEN 1
            WHEN XMLEnviado IS NOT NULL THEN 2
            ELSE 0 END AS "Estado"
FROM Factura WHERE FacturaID = :FacturaID

-- @command Factura_RegistraEnvioCancelacion
-- The cancellation about to be sent to the node service, recorded before it goes out.
UPDATE Factura SET CancelacionEnviada = 1 WHERE FacturaID = :FacturaID

-- @command Factura_CancelacionContestada
-- The node service answered the cancellation, or it was never sent.
UPDATE Factura SET CancelacionEnviada = 0 WHERE FacturaID = :FacturaID
