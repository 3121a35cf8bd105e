-- Stamping after the fact: the invoice with its issuer as the stamping operations test it, the
-- stamp recovered from the node service, the issuers whose stamp balance is asked for and the
-- cancellation acknowledgment.

-- @dataset FE_FacturaPendienteXTimbrar
-- An invoice that has no issuer row gives no row.
SELECT Factura.FacturaID AS "FacturaID", Factura.FacturaTipo AS "FacturaTipo", Factura.SelloSAT AS "SelloSAT",
       Factura.UUID AS "UUID", Factura.Version AS "Version", Factura.Cancelada AS "Cancelada",
       Factura.Folio AS "Folio", Factura.Serie AS "Serie", RazonSocial.RFC AS "RFC",
       Factura.AcuseCancelacion AS "AcuseCancelacion", Factura.Fecha AS "Fecha"
FROM Factura
JOIN FE_RazonSocial RazonSocial ON RazonSocial.RazonSocialID = Factura.RazonSocialID
WHERE Factura.FacturaID = :FacturaID

-- @command UpdateGuardaTimbre
UPDATE Factura SET SelloSAT = :SelloSAT, NoCertificadoSAT = :NoCertificadoSAT, SelloCFD = :SelloCFD,
       FechaTimbrado = :FechaTimbrado, UUID = :UUID, CadenaTimbre = :CadenaTimbre, XML = :XML
WHERE FacturaID = :FacturaID

-- @dataset dbo FE_RazonSocial
-- The issuers table, every row in key order.
SELECT * FROM FE_RazonSocial ORDER BY RazonSocialID

-- @command spUpdateRegistraAcuseCancelacion
UPDATE Factura SET AcuseCancelacion = :Acuse WHERE FacturaID = :FacturaID
