-- Stamping after the fact: the invoice with its issuer as the stamping operations test it, the
-- stamp recovered from the node service, the issuers whose stamp balance is asked for and the
-- cancellation acknowledgment.

-- @dataset FE_FacturaPendienteXTimbrar
-- An invoice that has no issuer row gives no row. The version is the invoice's; one stored
-- without (0) takes its series' or else its issuer's, as its document does.
SELECT Factura.FacturaID AS "FacturaID", Factura.FacturaTipo AS "FacturaTipo", Factura.SelloSAT AS "SelloSAT",
       Factura.UUID AS "UUID",
       COALESCE(NULLIF(Factura.Version, 0), NULLIF(FE_Serie.SATVersion, 0), RazonSocial.SATVersion, 0) AS "Version",
       Factura.Cancelada AS "Cancelada", Factura.Folio AS "Folio", Factura.Serie AS "Serie", RazonSocial.RFC AS "RFC",
       Factura.AcuseCancelacion AS "AcuseCancelacion", Factura.Fecha AS "Fecha"
FROM Factura
JOIN FE_RazonSocial RazonSocial ON RazonSocial.RazonSocialID = Factura.RazonSocialID
LEFT JOIN FE_Serie ON FE_Serie.SerieID = Factura.SerieID
WHERE Factura.FacturaID = :FacturaID

-- @command UpdateGuardaTimbre
-- A recovered stamp also settles a document of unknown stamp outcome.
UPDATE Factura SET SelloSAT = :SelloSAT, NoCertificadoSAT = :NoCertificadoSAT, SelloCFD = :SelloCFD,
       FechaTimbrado = :FechaTimbrado, UUID = :UUID, CadenaTimbre = :CadenaTimbre, XML = :XML, XMLEnviado = NULL
WHERE FacturaID = :FacturaID

-- @dataset dbo FE_RazonSocial
-- The issuers table, every row in key order.
SELECT * FROM FE_RazonSocial ORDER BY RazonSocialID

-- @dataset FE_EmisoresCFDI
-- The issuers of CFDI 3.2, in key order: an issuer whose own version is 3.2 or one of whose series
-- is (a series without a version issues its issuer's).
SELECT RazonSocial.RazonSocialID AS "RazonSocialID", RazonSocial.RFC AS "RFC"
FROM FE_RazonSocial RazonSocial
WHERE RazonSocial.SATVersion = 3.2
   OR EXISTS (SELECT 1 FROM FE_Serie WHERE FE_Serie.RazonSocialID = RazonSocial.RazonSocialID
                                       AND FE_Serie.SATVersion = 3.2)
ORDER BY RazonSocial.RazonSocialID

-- @command spUpdateRegistraAcuseCancelacion
UPDATE Factura SET AcuseCancelacion = :Acuse WHERE FacturaID = :FacturaID
