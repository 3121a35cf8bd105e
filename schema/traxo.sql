-- The consumptions of references kept by the TRAXO service: their pending authorisation and the
-- TRAXO folio stored on the recorded consumption.

-- @dataset TRAXO_BuscaAutorizacion
SELECT AutorizacionID FROM Autorizacion WHERE Referencia = :Referencia AND EstacionID = :EstacionID AND Tipo = :Tipo
ORDER BY AutorizacionID

-- @command TRAXO_ActualizaAuthCode
UPDATE Consumo SET AuthCode = :AuthCode
WHERE SecuenciaVenta = :Secuencia AND EstacionID = :EstacionID AND Tarjeta = :Referencia
