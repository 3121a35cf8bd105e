-- Invoice administration: renumbering invoices and counters, the status code of an invoice, the
-- electronic documents that clients build themselves, the data of an invoice's document as texts
-- and the check of an invoice before a points redemption.

-- @command spUpdateStatusFactura
UPDATE Factura SET Status = :Status WHERE FacturaID = :FacturaID

-- @dataset obtenDatosFactura
-- An invoice with that series and folio (the whole series is compared). The customer is joined
-- for its name only: an invoice whose customer row is gone still holds its number.
SELECT Cliente.Nombre AS "Nombre", Factura.Fecha AS "Fecha", Factura.Total AS "Total"
FROM Factura LEFT JOIN Cliente ON Cliente.ClienteID = Factura.ClienteID
WHERE Factura.Serie = :Serie AND Factura.Folio = :Folio

-- @dataset spBuscaFacturaARenumerar
-- The invoices that carry the old number, and whether any already has its electronic document
-- (the number is written inside the sealed or stamped XML, so it can no longer change).
SELECT COUNT(*) AS "Facturas",
       COALESCE(SUM(CASE WHEN COALESCE(XML, '') <> '' OR COALESCE(UUID, '') <> '' THEN 1 ELSE 0 END), 0)
           AS "ConDocumento"
FROM Factura WHERE Serie = :Serie AND Folio = :Folio

-- @command spCambioNumeroFactura
UPDATE Factura SET Serie = :NuevaSerie, Folio = :NuevoFolio, FechaImpresion = :FechaImpresion
WHERE Serie = :Serie AND Folio = :Folio

-- @dataset spDatosFactura
SELECT FacturaID AS "FacturaID", Serie AS "Serie", Folio AS "Folio", Subtotal AS "SubTotal",
       Impuesto AS "Impuesto", Total AS "Total", CadenaOriginal AS "CadenaOriginal"
FROM Factura WHERE FacturaID = :FacturaID

-- @command spInsertaFCTELECTRONICA
-- One document per invoice: a second one for the same invoice is not stored.
INSERT INTO FacturaElectronica (FacturaElectronicaID, FacturaID, CadenaOriginal, SelloDigital, Vigencia, Enviado,
                                NoCertificado, NoAprobacion, FechaAprobacion)
VALUES (:FacturaElectornicaID, :FacturaID, :CadenaOriginal, :SelloDigital, :Vigencia, :Enviado,
        :NoCertificado, :NoAprobacion, :FechaAprobacion)
ON CONFLICT (FacturaID) DO NOTHING

-- @dataset spModificaFolioFactura
-- No row when the counter (Campo, Serie) does not exist.
UPDATE Folio SET Folio = :Folio WHERE Campo = :Campo AND Serie = :Serie
RETURNING 'El Folio se modifico correctamente.' AS "Resultado"

-- @dataset obtenSerie
SELECT Serie AS "Serie" FROM Folio WHERE Campo = :param ORDER BY Serie

-- @dataset spDatosCadena
-- The header of an invoice's electronic document: the invoice, its series (FORMAPAGO carries the
-- series' kind of voucher), its issuer and its customer. One row per invoice; a partner that is
-- missing reads as empty.
SELECT Factura.Serie AS "SERIE", Factura.Folio AS "FOLIO", Factura.Fecha AS "FECHA",
       FE_Serie.NoAprobacion AS "NOAPROBACION", FE_Serie.FechaAprobacion AS "ANOAPROBACION",
       FE_Serie.TipoComprobante AS "FORMAPAGO", Factura.Subtotal AS "SUBTOTAL", Factura.Total AS "TOTAL",
       FE_RazonSocial.RFC AS "RFCEMISOR", FE_RazonSocial.Nombre AS "NOMEMPRESAEMISOR",
       FE_RazonSocial.Calle AS "DOMEMISOR", FE_RazonSocial.NoExterior AS "NOEXTERIOREMISOR",
       FE_RazonSocial.Colonia AS "COLONIAEMISOR", FE_RazonSocial.Municipio AS "MUNICIPIOEMISOR",
       FE_RazonSocial.EstadoMX AS "ESTADOEMISOR", CASE WHEN FE_RazonSocial.RazonSocialID IS NULL THEN ''
                                                      ELSE 'MEXICO' END AS "PAISEMISOR",
       FE_RazonSocial.CodigoPostal AS "CODIGOPOSTALEMISOR",
       Cliente.RFC AS "RFCRECEPTOR", Cliente.RazonSocial AS "NOMBREEMPRECEPTOR",
       Cliente.Domicilio AS "DOMICILIORECEPTOR", Cliente.NoExterior AS "NOEXTERIORRECEPTOR",
       Cliente.Colonia AS "COLONIARECEPTOR", Cliente.Ciudad AS "LOCALIDADRECEPTOR",
       Cliente.Municipio AS "MUNICIPIORECEPTOR", Cliente.Estado AS "ESTADORECEPTOR",
       CASE WHEN Cliente.ClienteID IS NULL THEN '' ELSE 'MEXICO' END AS "PAISRECEPTOR",
       Cliente.CodigoPostal AS "CODIGOPOSTALRECEPTOR", Cliente.CorreoConsumo AS "email"
FROM Factura
LEFT JOIN FE_Serie ON FE_Serie.SerieID = Factura.SerieID
LEFT JOIN FE_RazonSocial ON FE_RazonSocial.RazonSocialID = Factura.RazonSocialID
LEFT JOIN Cliente ON Cliente.ClienteID = Factura.ClienteID
WHERE Factura.FacturaID = :FacturaID

-- @dataset spDatosCadenaExpedidoEn
SELECT COALESCE(Domicilio, '') AS "DOMICILIO", COALESCE(NoExterior, '') AS "NOEXTERIOR",
       COALESCE(Colonia, '') AS "COLONIA", COALESCE(Localidad, '') AS "LOCALIDAD",
       COALESCE(Municipio, '') AS "MUNICIPIO", COALESCE(Estado, '') AS "ESTADO", COALESCE(Pais, '') AS "PAIS",
       COALESCE(CodigoPostal, '') AS "CODIGOPOSTAL"
FROM Gasolinero WHERE GasolineroID = :GASOLINEROID

-- @dataset spDatosCadenaImportes
SELECT DetalleFactura.ProductoID AS "PRODUCTOID", DetalleFactura.Importe AS "IMPORTE",
       DetalleFactura.Cantidad AS "CANTIDAD", DetalleFactura.Precio AS "PRECIO", Producto.Descripcion AS "DESCRIPCION"
FROM DetalleFactura JOIN Producto ON Producto.ProductoID = DetalleFactura.ProductoID
WHERE DetalleFactura.FacturaID = :FacturaID
ORDER BY DetalleFactura.ProductoID, DetalleFactura.DetalleFacturaID

-- @dataset spDatosCadenaImpuestosIEPS
-- Per IEPS rate of the invoice's products: the litres times the rate.
SELECT CAST(SUM(DetalleFactura.Cantidad * Producto.IEPS) AS DOUBLE PRECISION) AS "IEPS",
       CAST(Producto.IEPS AS DOUBLE PRECISION) AS "TASAIEPS"
FROM DetalleFactura JOIN Producto ON Producto.ProductoID = DetalleFactura.ProductoID
WHERE DetalleFactura.FacturaID = :FACTURAID
GROUP BY Producto.IEPS
ORDER BY Producto.IEPS

-- @dataset spDatosCadenaImpuestosIVA
SELECT Impuesto AS "IVA", IVA AS "TASAIVA" FROM Factura WHERE FacturaID = :FACTURAID

-- @dataset Factura_BuscaDatosFactura
SELECT FacturaID AS "FacturaID", Fecha AS "Fecha", Total AS "Total", MovimientoID AS "MovimientoID",
       Cancelada AS "Cancelada", Tickets AS "Tickets"
FROM Factura WHERE ClienteID = :ClienteID AND Serie = :Serie AND Folio = :Folio
ORDER BY FacturaID

-- @dataset Factura_VerificaSaldo
SELECT ROUND(SUM(Cargo - Abono), 4) AS "Total" FROM SaldoDocumento WHERE MovimientoID = :MovimientoID

-- @dataset Factura_ConsultaConsumosXFactura
SELECT ROUND(SUM(Consumo.Cantidad), 4) AS "Cantidad", ROUND(SUM(Consumo.Importe), 4) AS "Importe",
       Consumo.ProductoID AS "ProductoID", Producto.Descripcion AS "Nombre", Consumo.EstacionID AS "EstacionID"
FROM Consumo LEFT JOIN Producto ON Producto.ProductoID = Consumo.ProductoID
WHERE Consumo.FacturaID = :FacturaID
GROUP BY Consumo.ProductoID, Producto.Descripcion, Consumo.EstacionID
ORDER BY Consumo.ProductoID, Consumo.EstacionID

-- @dataset Factura_BuscaDatosFacturaExt
SELECT DetalleFactura.ProductoID AS "ProductoID", Factura.Total AS "Total", Producto.Precio AS "ProductoPrecio",
       Producto.Descripcion AS "ProductoNombre"
FROM DetalleFactura
JOIN Factura ON Factura.FacturaID = DetalleFactura.FacturaID
LEFT JOIN Producto ON Producto.ProductoID = DetalleFactura.ProductoID
WHERE DetalleFactura.FacturaID = :FacturaID
ORDER BY DetalleFactura.DetalleFacturaID
