-- The issuer's stored certificate copy (src/invoicing/operations/issuer_certificates).

-- @command spUpdateCertificadoDigital
-- :Certificado is bound as bytes.
UPDATE FE_RazonSocial SET Certificado = :Certificado WHERE RazonSocialID = :RazonSocialID

-- @dataset DatosRazonSocial
SELECT RazonSocialID, Certificado FROM FE_RazonSocial WHERE RazonSocialID = :RazonSocialID
