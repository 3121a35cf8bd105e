-- Invoicing: the invoices with their lines and coupon lines, the series that number them, the
-- issuers and payment forms the electronic documents name, and the statements of the invoice
-- writer and of the electronic invoice generation.

-- @script Factura
-- Invoices, one row per invoice; the invoice writer fills them, the receivables read them. The
-- electronic document's columns are filled after the invoice is stored: the document data
-- (XML .. NoAprobacion) first, the stamp (SelloSAT .. CadenaTimbre) once the node service
-- stamped it; the stamp columns stay NULL until then. TAR keeps the IEPS crediting key of a
-- kind-6 invoice, so stamping it again later writes the same key. TimbrandoDesde is the claim of
-- the server that is having the invoice stamped (when it asked, by the database's clock in UTC;
-- NULL otherwise), so that no two servers send it to the node service at once. XMLEnviado is the
-- document sent for its stamp while the outcome of that request is unknown (NULL otherwise): it
-- is recovered from the node service, or sent again as it is, never built anew.
-- CancelacionEnviada is 1 from just before a cancellation goes to the node service until it
-- answers: left at 1, the outcome of that cancellation is unknown, and the next one asks the node
-- service for its acknowledgment first. Tickets lists every load an invoice bills, so it has no
-- bound.
CREATE TABLE IF NOT EXISTS Factura (
    FacturaID INTEGER NOT NULL PRIMARY KEY,
    Serie CITEXT COLLATE NOCASE DEFAULT '',
    Folio INTEGER DEFAULT 0,
    Fecha TIMESTAMP,
    FechaVencimiento TIMESTAMP,
    FechaImpresion TIMESTAMP,
    Ejercicio INTEGER DEFAULT 0,
    Periodo INTEGER DEFAULT 0,
    Subtotal DECIMAL_REAL DEFAULT 0,
    Impuesto DECIMAL_REAL DEFAULT 0,
    Total DECIMAL_REAL DEFAULT 0,
    Saldo DECIMAL_REAL DEFAULT 0,
    Tickets TEXT DEFAULT '',
    ClienteID INTEGER DEFAULT 0,
    UsuarioID INTEGER DEFAULT 0,
    MovimientoID INTEGER DEFAULT 0,
    IVA DOUBLE PRECISION DEFAULT 0,
    SerieID INTEGER DEFAULT 0,
    RazonSocialID INTEGER DEFAULT 0,
    Cancelada INTEGER DEFAULT 0,
    Status INTEGER DEFAULT 0,
    FormaPagoID INTEGER DEFAULT 0,
    MetodoPagoID INTEGER DEFAULT 0,
    FacturaTipo INTEGER DEFAULT 0,
    Version DOUBLE PRECISION DEFAULT 0,
    TipoCambio DOUBLE PRECISION DEFAULT 0,
    MonedaID INTEGER DEFAULT 0,
    NumCtaPago VARCHAR(50) DEFAULT '',
    Comentarios VARCHAR(255) DEFAULT '',
    EstacionID INTEGER DEFAULT 0,
    XML TEXT,
    CadenaOriginal TEXT,
    SelloDigital TEXT,
    FechaFacturaElectronica TIMESTAMP,
    NoCertificado VARCHAR(20) DEFAULT '',
    FechaAprobacion INTEGER DEFAULT 0,
    NoAprobacion INTEGER DEFAULT 0,
    SelloSAT TEXT,
    NoCertificadoSAT VARCHAR(20),
    SelloCFD TEXT,
    FechaTimbrado TIMESTAMP,
    UUID VARCHAR(40),
    CadenaTimbre TEXT,
    TAR VARCHAR(11) DEFAULT '',
    AcuseCancelacion TEXT,
    FechaCancelacion TIMESTAMP,
    TimbrandoDesde TIMESTAMP,
    XMLEnviado TEXT,
    CancelacionEnviada INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS Factura_Cliente ON Factura (ClienteID, FacturaID);
CREATE INDEX IF NOT EXISTS Factura_SerieFolio ON Factura (SerieID, Folio);
CREATE INDEX IF NOT EXISTS Factura_EmisorFolio ON Factura (RazonSocialID, Folio);

-- @script DetalleFactura
CREATE TABLE IF NOT EXISTS DetalleFactura (
    DetalleFacturaID INTEGER NOT NULL PRIMARY KEY,
    FacturaID INTEGER DEFAULT 0,
    Cantidad DOUBLE PRECISION DEFAULT 0,
    Precio DOUBLE PRECISION DEFAULT 0,
    Importe DOUBLE PRECISION DEFAULT 0,
    ProductoID INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS DetalleFactura_Factura ON DetalleFactura (FacturaID);

-- @script DetalleCupon
-- The coupon lines of an invoice; each whole unit of Cantidad made one coupon (Cupon.DetalleCuponID).
CREATE TABLE IF NOT EXISTS DetalleCupon (
    DetalleCuponID INTEGER NOT NULL PRIMARY KEY,
    Denominacion DECIMAL_REAL DEFAULT 0,
    Cantidad DOUBLE PRECISION DEFAULT 0,
    Referencia VARCHAR(50) DEFAULT '',
    FacturaID INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS DetalleCupon_Factura ON DetalleCupon (FacturaID);
CREATE INDEX IF NOT EXISTS Cupon_Factura ON Cupon (FacturaID);
CREATE INDEX IF NOT EXISTS Consumo_Factura ON Consumo (FacturaID);

-- @script FE_RazonSocial
-- The issuers: fiscal address (Calle .. CodigoPostal) and the issuing branch (Suc...). The
-- certificate and key of issuer N are the files Certificados/<N>CER.pem and <N>KEY.pem;
-- Certificado is the issuer's PKCS#12 copy of both, enciphered (VerificaCertificado).
-- SATVersion is the document version the issuer issues where its series name none (3.2: its
-- stamps are counted by the node service).
CREATE TABLE IF NOT EXISTS FE_RazonSocial (
    RazonSocialID INTEGER NOT NULL PRIMARY KEY,
    RFC VARCHAR(13) DEFAULT '',
    Nombre VARCHAR(80) DEFAULT '',
    Calle VARCHAR(100) DEFAULT '',
    NoExterior VARCHAR(30) DEFAULT '',
    NoInterior VARCHAR(30) DEFAULT '',
    Colonia VARCHAR(30) DEFAULT '',
    Municipio VARCHAR(30) DEFAULT '',
    Localidad VARCHAR(50) DEFAULT '',
    EstadoMX VARCHAR(30) DEFAULT '',
    CodigoPostal VARCHAR(10) DEFAULT '',
    SucCalle VARCHAR(60) DEFAULT '',
    SucNoExterior VARCHAR(10) DEFAULT '',
    SucNoInterior VARCHAR(10) DEFAULT '',
    SucColonia VARCHAR(40) DEFAULT '',
    SucMunicipio VARCHAR(40) DEFAULT '',
    SucLocalidad VARCHAR(40) DEFAULT '',
    SucEstado VARCHAR(40) DEFAULT '',
    SucCodigoPostal VARCHAR(10) DEFAULT '',
    RegimenFiscal VARCHAR(100) DEFAULT '',
    IVA DOUBLE PRECISION DEFAULT 0,
    SATVersion DOUBLE PRECISION DEFAULT 0,
    Certificado BLOB
);

-- @script FE_Serie
-- Invoice series: Folio is the next folio to give, FolioFinal the last one allowed. SATVersion is
-- the document version of its invoices; without one (0 or NULL) the issuer's is used.
CREATE TABLE IF NOT EXISTS FE_Serie (
    SerieID INTEGER NOT NULL PRIMARY KEY,
    Serie CITEXT COLLATE NOCASE DEFAULT '',
    Folio INTEGER DEFAULT 0,
    FolioInicial INTEGER DEFAULT 0,
    FolioFinal INTEGER DEFAULT 0,
    RazonSocialID INTEGER DEFAULT 0,
    SATVersion DOUBLE PRECISION DEFAULT 0,
    NoAprobacion INTEGER DEFAULT 0,
    FechaAprobacion INTEGER DEFAULT 0,
    TipoComprobante VARCHAR(30) DEFAULT ''
);

-- @script FormaPago
-- The customers' payment methods (Cliente.FormaPagoID): name and the tax authority's key.
CREATE TABLE IF NOT EXISTS FormaPago (
    FormaPagoID INTEGER NOT NULL PRIMARY KEY,
    Nombre VARCHAR(70) DEFAULT '',
    Clave VARCHAR(2) DEFAULT ''
);

-- @script FE_FormaPago
-- The payment forms an invoice names (Factura.FormaPagoID).
CREATE TABLE IF NOT EXISTS FE_FormaPago (
    FEFormaPagoID INTEGER NOT NULL PRIMARY KEY,
    Nombre VARCHAR(100) DEFAULT ''
);

-- @script FacturaElectronica
-- Electronic documents built by the clients, one per invoice (InsertaFacturaElectronica): Vigencia
-- and Enviado are yes/no flags, NoAprobacion the approval number as the client gives it.
CREATE TABLE IF NOT EXISTS FacturaElectronica (
    FacturaElectronicaID INTEGER NOT NULL PRIMARY KEY,
    FacturaID INTEGER DEFAULT 0,
    CadenaOriginal TEXT,
    SelloDigital TEXT,
    Vigencia INTEGER DEFAULT 0,
    Enviado INTEGER DEFAULT 0,
    NoCertificado VARCHAR(20) DEFAULT '',
    NoAprobacion VARCHAR(50) DEFAULT '',
    FechaAprobacion TIMESTAMP
);
CREATE UNIQUE INDEX IF NOT EXISTS FacturaElectronica_Factura ON FacturaElectronica (FacturaID);

-- @command spInsertarFactura
INSERT INTO Factura (FacturaID, Serie, Folio, Fecha, FechaVencimiento, FechaImpresion, Ejercicio, Periodo,
                     Subtotal, Impuesto, Total, Saldo, Tickets, ClienteID, UsuarioID, MovimientoID, IVA,
                     SerieID, RazonSocialID, Cancelada, Status, FormaPagoID, MetodoPagoID, FacturaTipo,
                     Version, TipoCambio, MonedaID, NumCtaPago, Comentarios, EstacionID, TAR)
VALUES (:FacturaID, :Serie, :Folio, :Fecha, :FechaVencimiento, :FechaImpresion, :Ejercicio, :Periodo,
        :Subtotal, :Impuesto, :Total, :Saldo, :Tickets, :ClienteID, :UsuarioID, :MovimientoID, :IVA,
        :SerieID, :RazonSocialID, :Cancelada, :Status, :FormaPagoID, :MetodoPagoID, :FacturaTipo,
        :Version, :TipoCambio, :MonedaID, :NumCtaPago, :Comentarios, :EstacionID, :TAR)

-- @command spInsertarDetalleFactura
INSERT INTO DetalleFactura (DetalleFacturaID, FacturaID, Cantidad, Precio, Importe, ProductoID)
VALUES (:DetalleFacturaID, :FacturaID, :Cantidad, :Precio, :Importe, :ProductoID)

-- @command spInsertaDetalleCupon
INSERT INTO DetalleCupon (DetalleCuponID, Denominacion, Cantidad, Referencia, FacturaID)
VALUES (:DetalleCuponID, :Denominacion, :Cantidad, :Referencia, :FacturaID)

-- @command spInsertarCupon
INSERT INTO Cupon (CuponID, Importe, Status, FechaEmision, EjercicioEmision, PeriodoEmision, DiaEmision, Barras,
                   Secuencia, ClienteID, FacturaID, DetalleCuponID, EstacionID)
VALUES (:CuponID, :Importe, :Status, :FechaEmision, :Ejercicio, :Periodo, :Dia, :Barras,
        :Secuencia, :ClienteID, :FacturaID, :DetalleCuponID, :EstacionID)

-- @dataset Factura_BuscaTARxEstacion
SELECT ClaveTAR AS "ClaveTAR" FROM Estacion WHERE EstacionID = :EstacionID

-- @dataset Factura_BuscaTARxConsumos
-- The station that sold the most litres of the invoice first.
SELECT SUM(Consumo.Cantidad) AS "Cantidad", Consumo.EstacionID AS "EstacionID", Estacion.ClaveTAR AS "ClaveTAR"
FROM Consumo JOIN Estacion ON Estacion.EstacionID = Consumo.EstacionID
WHERE Consumo.FacturaID = :FacturaID
GROUP BY Consumo.EstacionID, Estacion.ClaveTAR
ORDER BY SUM(Consumo.Cantidad) DESC, Consumo.EstacionID

-- @dataset FE_spFolio
SELECT Folio AS "Folio", FolioInicial AS "FolioInicial", FolioFinal AS "FolioFinal"
FROM FE_Serie WHERE SerieID = :SerieID

-- @dataset FE_spUpdateFolio
-- Takes the series' next folio in one statement: no row while the series has none left (or does
-- not exist); two callers never get the same folio.
UPDATE FE_Serie SET Folio = Folio + 1
WHERE SerieID = :SerieID AND FolioFinal >= Folio
RETURNING Folio - 1 AS "Folio"

-- @dataset FE_BuscaSerie
-- The document version is the series' when it has one, else its issuer's.
SELECT FE_Serie.Serie AS "Serie", FE_Serie.SerieID AS "SerieID", FE_Serie.RazonSocialID AS "RazonSocialID",
       COALESCE(NULLIF(FE_Serie.SATVersion, 0), FE_RazonSocial.SATVersion, 0) AS "SATVersion",
       FE_RazonSocial.IVA AS "IVA"
FROM FE_Serie JOIN FE_RazonSocial ON FE_RazonSocial.RazonSocialID = FE_Serie.RazonSocialID
WHERE FE_Serie.SerieID = :SerieID

-- @dataset FE_spFacturaElectronica
-- One row per line of the invoice, the header repeated; an invoice missing any partner gives none.
-- The version is the invoice's; one stored without (0) takes its series' or else its issuer's.
SELECT FE_Serie.RazonSocialID AS "RazonSocialID", Factura.Serie AS "Serie", Factura.Folio AS "Folio",
       Factura.Subtotal AS "SubTotal", Factura.Total AS "Total", Factura.Tickets AS "Tickets",
       Factura.IVA AS "ImpuestoPorcentaje", Factura.Impuesto AS "IVA",
       COALESCE(NULLIF(Factura.Version, 0), NULLIF(FE_Serie.SATVersion, 0), FE_RazonSocial.SATVersion, 0) AS "Version",
       FE_Serie.NoAprobacion AS "NoAprobacion", FE_Serie.FechaAprobacion AS "FechaAprobacion",
       Factura.Fecha AS "FechaContable", Factura.ClienteID AS "ClienteID", Factura.FacturaTipo AS "FacturaTipo",
       Factura.NumCtaPago AS "NumCtaPago", Factura.TAR AS "TAR", FE_Serie.TipoComprobante AS "TipoComprobante",
       FE_RazonSocial.RFC AS "RFC", FE_RazonSocial.Nombre AS "Nombre", FE_RazonSocial.Calle AS "Calle",
       FE_RazonSocial.NoExterior AS "NoExterior", FE_RazonSocial.NoInterior AS "NoInterior",
       FE_RazonSocial.Colonia AS "Colonia", FE_RazonSocial.Municipio AS "Municipio",
       FE_RazonSocial.Localidad AS "Localidad", FE_RazonSocial.EstadoMX AS "EstadoMX",
       FE_RazonSocial.CodigoPostal AS "CodigoPostal",
       FE_RazonSocial.SucCalle AS "SucCalle", FE_RazonSocial.SucNoExterior AS "SucNoExterior",
       FE_RazonSocial.SucNoInterior AS "SucNoInterior", FE_RazonSocial.SucColonia AS "SucColonia",
       FE_RazonSocial.SucMunicipio AS "SucMunicipio", FE_RazonSocial.SucLocalidad AS "SucLocalidad",
       FE_RazonSocial.SucEstado AS "SucEstado", FE_RazonSocial.SucCodigoPostal AS "SucCodigoPostal",
       FE_RazonSocial.RegimenFiscal AS "RegimenFiscal",
       Cliente.RFC AS "CliRFC", Cliente.Nombre AS "CliNombre", Cliente.Domicilio AS "CliDomicilio",
       Cliente.NoExterior AS "CliNoExterior", Cliente.NoInterior AS "CliNoInterior",
       Cliente.Colonia AS "CliColonia", Cliente.Municipio AS "CliMunicipio", Cliente.Ciudad AS "CliLocalidad",
       Cliente.Estado AS "CliEstado", NULLIF(Cliente.CodigoPostal, '') AS "CliCodigoPostal",
       Cliente.FormaPagoID AS "FormaPagoID", Cliente.RazonSocial AS "CliRazonSocial",
       Cliente.ComplementoID AS "ComplementoID", Cliente.ComplementoParametros AS "ComplementoParametros",
       DetalleFactura.Cantidad AS "Cantidad", DetalleFactura.Precio AS "Precio",
       DetalleFactura.Importe AS "Importe", DetalleFactura.ProductoID AS "ProductoID",
       Producto.Descripcion AS "Producto", FormaPago.Nombre AS "MetodoPago", FormaPago.Clave AS "MetodoPagoClave",
       FE_FormaPago.Nombre AS "FormaPago"
FROM Factura
JOIN FE_RazonSocial ON FE_RazonSocial.RazonSocialID = Factura.RazonSocialID
JOIN FE_Serie ON FE_Serie.SerieID = Factura.SerieID
JOIN Cliente ON Cliente.ClienteID = Factura.ClienteID
JOIN DetalleFactura ON DetalleFactura.FacturaID = Factura.FacturaID
JOIN Producto ON Producto.ProductoID = DetalleFactura.ProductoID
JOIN FormaPago ON FormaPago.FormaPagoID = Cliente.FormaPagoID
JOIN FE_FormaPago ON FE_FormaPago.FEFormaPagoID = Factura.FormaPagoID
WHERE Factura.FacturaID = :FacturaID
ORDER BY DetalleFactura.DetalleFacturaID

-- @dataset spConsumosMonederoFE
SELECT Consumo.VehiculoID AS "VehiculoID", Consumo.FechaCarga AS "FechaCarga",
       Consumo.SecuenciaVenta AS "SecuenciaVenta", Consumo.Tarjeta AS "Tarjeta", Consumo.Cantidad AS "Cantidad",
       Consumo.Precio AS "Precio", Consumo.Importe AS "Importe", Consumo.ClienteID AS "ClienteID",
       Consumo.ProductoID AS "ProductoID", Consumo.EstacionID AS "EstacionID", Consumo.IEPS AS "IEPS",
       Consumo.ImpuestoImporte AS "ImpuestoImporte", Consumo.ImpuestoPorcentaje AS "ImpuestoPorcentaje",
       Estacion.RFC AS "EstacionRFC", Estacion.ClavePemex AS "ClavePemex", Producto.Descripcion AS "ProductoNombre",
       CAST(Consumo.Importe - ((Consumo.Precio - Consumo.IEPS) / (1 + Consumo.ImpuestoPorcentaje / 100.0)
                               + Consumo.IEPS) * Consumo.Cantidad AS DOUBLE PRECISION) AS "TrasladoImporte",
       CAST(Consumo.Cantidad * Consumo.IEPS AS DOUBLE PRECISION) AS "TrasladoIEPS"
FROM Consumo
JOIN Estacion ON Estacion.EstacionID = Consumo.EstacionID
JOIN Producto ON Producto.ProductoID = Consumo.ProductoID
WHERE Consumo.FacturaID = :FacturaID
ORDER BY Consumo.ConsumoID

-- @command Factura_ReservaTimbrado
-- Claims a live, unstamped invoice for one stamp request: no row changes while another server's
-- claim is younger than ten minutes (its request may still be answered), once the invoice has a
-- stamp or once it is cancelled. The claim's time is the database's clock in UTC, so servers whose
-- clocks or time zones differ agree on its age.
-- @dialect sqlite
UPDATE Factura SET TimbrandoDesde = strftime('%Y-%m-%d %H:%M:%f', 'now')
WHERE FacturaID = :FacturaID AND COALESCE(Cancelada, 0) = 0 AND COALESCE(UUID, '') = ''
  AND COALESCE(SelloSAT, '') = ''
  AND (TimbrandoDesde IS NULL OR TimbrandoDesde < strftime('%Y-%m-%d %H:%M:%f', 'now', '-10 minutes'))
-- @dialect postgresql
UPDATE Factura SET TimbrandoDesde = CAST(clock_timestamp() AT TIME ZONE 'UTC' AS TIMESTAMP(3))
WHERE FacturaID = :FacturaID AND COALESCE(Cancelada, 0) = 0 AND COALESCE(UUID, '') = ''
  AND COALESCE(SelloSAT, '') = ''
  AND (TimbrandoDesde IS NULL OR TimbrandoDesde < clock_timestamp() AT TIME ZONE 'UTC' - INTERVAL '10 minutes')

-- @command Factura_LiberaTimbrado
UPDATE Factura SET TimbrandoDesde = NULL WHERE FacturaID = :FacturaID

-- @dataset Factura_Timbre
SELECT UUID AS "UUID", SelloSAT AS "SelloSAT" FROM Factura WHERE FacturaID = :FacturaID

-- @dataset Factura_TimbreEnviado
-- The document of unknown stamp outcome (none: XMLEnviado NULL) and what names the invoice at the
-- node service.
SELECT Factura.XMLEnviado AS "XMLEnviado", FE_RazonSocial.RFC AS "RFC", Factura.Serie AS "Serie",
       Factura.Folio AS "Folio", Factura.FechaFacturaElectronica AS "Fecha"
FROM Factura JOIN FE_RazonSocial ON FE_RazonSocial.RazonSocialID = Factura.RazonSocialID
WHERE Factura.FacturaID = :FacturaID

-- @command Factura_RegistraEnvioTimbrado
-- The document about to be sent for its stamp, its date, original string, seal and certificate,
-- recorded before it goes out: a stamp recovered later finds them in the row.
UPDATE Factura SET XMLEnviado = :XML, FechaFacturaElectronica = :Fecha, CadenaOriginal = :CadenaOriginal,
       SelloDigital = :SelloDigital, NoCertificado = :NoCertificado
WHERE FacturaID = :FacturaID

-- @command FE_updateFacturaElectronica
-- The stamp columns change only with a stamp (SelloSAT not empty); the stamping claim ends.
-- :XMLEnviado is the document whose stamp request has an unknown outcome, NULL otherwise.
UPDATE Factura SET XML = :XML, CadenaOriginal = :CadenaOriginal, SelloDigital = :SelloDigital, TimbrandoDesde = NULL,
       XMLEnviado = :XMLEnviado,
       FechaFacturaElectronica = :Fecha, NoCertificado = :NoCertificado, FechaAprobacion = :FechaAprobacion,
       NoAprobacion = :NoAprobacion,
       SelloSAT = CASE WHEN :SelloSAT = '' THEN SelloSAT ELSE :SelloSAT END,
       NoCertificadoSAT = CASE WHEN :SelloSAT = '' THEN NoCertificadoSAT ELSE :NoCertificadoSAT END,
       SelloCFD = CASE WHEN :SelloSAT = '' THEN SelloCFD ELSE :SelloCFD END,
       FechaTimbrado = CASE WHEN :SelloSAT = '' THEN FechaTimbrado ELSE :FechaTimbrado END,
       UUID = CASE WHEN :SelloSAT = '' THEN UUID ELSE :UUID END,
       CadenaTimbre = CASE WHEN :SelloSAT = '' THEN CadenaTimbre ELSE :CadenaTimbre END
WHERE FacturaID = :FacturaID

-- @command Factura_GuardaTAR
UPDATE Factura SET TAR = :TAR WHERE FacturaID = :FacturaID

-- @dataset IVAEstacion
-- The station's VAT rate and the price of product 1 (a receipt of another product is priced so).
SELECT Estacion.IVA AS "IVA", (SELECT Precio FROM Producto WHERE ProductoID = 1) AS "Precio"
FROM Estacion WHERE Estacion.EstacionID = :EstacionID

-- @dataset BuscaFacturaXMovimiento
SELECT FacturaID AS "FacturaID", Folio AS "Folio", Serie AS "Serie", FormaPagoID AS "FormaPagoID",
       MetodoPagoID AS "MetodoPagoID"
FROM Factura WHERE MovimientoID = :MovimientoID
ORDER BY FacturaID

-- The batch invoicing. A load paid with coupons: its card reference is not empty and begins with
-- "0005", is shorter than 10 characters or is "GRUPO CUPONES"; customers with
-- FacturaConsumoCupon = 1 are invoiced only for the other loads. :Hasta is the day after the
-- cut-off at 00:00 (loads whose movement day is on or before the cut-off). Each row names the
-- loads it sums in Consumos (their keys joined with ","): an invoice marks those and no other, and
-- only while they are pending, so a load recorded during a run and two runs at once never make an
-- invoice bill a load it did not sum.

-- @dataset spObtenClientesConsumos
-- @dialect sqlite
SELECT Estacion.IVA AS "IVA", Consumo.ClienteID AS "ClienteID", Consumo.Precio AS "Precio",
       SUM(Consumo.Cantidad) AS "Cantidad", Consumo.ProductoID AS "ProductoID", Cliente.PlazoPago AS "PlazoPago",
       SUM(Consumo.Importe) AS "Importe", SUM(Consumo.ImpuestoImporte) AS "ImpuestoImporte",
       Cliente.FormaPagoID AS "FormaPagoID", Cliente.NumCtaPago AS "NumCtaPago", COUNT(*) AS "Cargas",
       group_concat(Consumo.ConsumoID, ',') AS "Consumos"
FROM Consumo
JOIN Cliente ON Cliente.ClienteID = Consumo.ClienteID
JOIN Estacion ON Estacion.EstacionID = Consumo.EstacionID
WHERE Cliente.GrupoFacturarID = :GrupoFacturar AND Consumo.Facturado = 0 AND Consumo.FechaMovimiento < :Hasta
  AND (COALESCE(Cliente.FacturaConsumoCupon, 0) <> 1
       OR NOT (Consumo.Tarjeta <> '' AND (SUBSTR(Consumo.Tarjeta, 1, 4) = '0005' OR LENGTH(Consumo.Tarjeta) < 10
                                          OR Consumo.Tarjeta = 'GRUPO CUPONES')))
GROUP BY Estacion.IVA, Consumo.ClienteID, Consumo.Precio, Cliente.PlazoPago, Consumo.ProductoID, Cliente.FormaPagoID,
         Cliente.NumCtaPago
HAVING SUM(Consumo.Importe) > 0
ORDER BY Consumo.ClienteID, Estacion.IVA, Consumo.ProductoID, Consumo.Precio
-- @dialect postgresql
SELECT Estacion.IVA AS "IVA", Consumo.ClienteID AS "ClienteID", Consumo.Precio AS "Precio",
       SUM(Consumo.Cantidad) AS "Cantidad", Consumo.ProductoID AS "ProductoID", Cliente.PlazoPago AS "PlazoPago",
       SUM(Consumo.Importe) AS "Importe", SUM(Consumo.ImpuestoImporte) AS "ImpuestoImporte",
       Cliente.FormaPagoID AS "FormaPagoID", Cliente.NumCtaPago AS "NumCtaPago", COUNT(*) AS "Cargas",
       string_agg(CAST(Consumo.ConsumoID AS text), ',') AS "Consumos"
FROM Consumo
JOIN Cliente ON Cliente.ClienteID = Consumo.ClienteID
JOIN Estacion ON Estacion.EstacionID = Consumo.EstacionID
WHERE Cliente.GrupoFacturarID = :GrupoFacturar AND Consumo.Facturado = 0 AND Consumo.FechaMovimiento < :Hasta
  AND (COALESCE(Cliente.FacturaConsumoCupon, 0) <> 1
       OR NOT (Consumo.Tarjeta <> '' AND (SUBSTR(Consumo.Tarjeta, 1, 4) = '0005' OR LENGTH(Consumo.Tarjeta) < 10
                                          OR Consumo.Tarjeta = 'GRUPO CUPONES')))
GROUP BY Estacion.IVA, Consumo.ClienteID, Consumo.Precio, Cliente.PlazoPago, Consumo.ProductoID, Cliente.FormaPagoID,
         Cliente.NumCtaPago
HAVING SUM(Consumo.Importe) > 0
ORDER BY Consumo.ClienteID, Estacion.IVA, Consumo.ProductoID, Consumo.Precio

-- @dataset spObtenConsumosXCliente
-- @dialect sqlite
SELECT Estacion.IVA AS "IVA", Consumo.ClienteID AS "ClienteID", Consumo.Precio AS "Precio",
       SUM(Consumo.Cantidad) AS "Cantidad", Consumo.ProductoID AS "ProductoID", Cliente.PlazoPago AS "PlazoPago",
       SUM(Consumo.Importe) AS "Importe", Cliente.FormaPagoID AS "FormaPagoID", Cliente.NumCtaPago AS "NumCtaPago",
       Cliente.SinIEPS AS "SinIEPS", COUNT(*) AS "Cargas",
       group_concat(Consumo.ConsumoID, ',') AS "Consumos"
FROM Consumo
JOIN Cliente ON Cliente.ClienteID = Consumo.ClienteID
JOIN Estacion ON Estacion.EstacionID = Consumo.EstacionID
WHERE Consumo.ClienteID = :ClienteID AND Consumo.Facturado = 0 AND Consumo.FechaMovimiento < :Hasta
  AND instr(:Productos, '@' || Consumo.ProductoID || '@') > 0
  AND (COALESCE(Cliente.FacturaConsumoCupon, 0) <> 1
       OR NOT (Consumo.Tarjeta <> '' AND (SUBSTR(Consumo.Tarjeta, 1, 4) = '0005' OR LENGTH(Consumo.Tarjeta) < 10
                                          OR Consumo.Tarjeta = 'GRUPO CUPONES')))
GROUP BY Estacion.IVA, Consumo.ClienteID, Consumo.Precio, Cliente.PlazoPago, Consumo.ProductoID, Cliente.SinIEPS,
         Cliente.FormaPagoID, Cliente.NumCtaPago
ORDER BY Consumo.ClienteID, Estacion.IVA, Consumo.ProductoID, Consumo.Precio
-- @dialect postgresql
SELECT Estacion.IVA AS "IVA", Consumo.ClienteID AS "ClienteID", Consumo.Precio AS "Precio",
       SUM(Consumo.Cantidad) AS "Cantidad", Consumo.ProductoID AS "ProductoID", Cliente.PlazoPago AS "PlazoPago",
       SUM(Consumo.Importe) AS "Importe", Cliente.FormaPagoID AS "FormaPagoID", Cliente.NumCtaPago AS "NumCtaPago",
       Cliente.SinIEPS AS "SinIEPS", COUNT(*) AS "Cargas",
       string_agg(CAST(Consumo.ConsumoID AS text), ',') AS "Consumos"
FROM Consumo
JOIN Cliente ON Cliente.ClienteID = Consumo.ClienteID
JOIN Estacion ON Estacion.EstacionID = Consumo.EstacionID
WHERE Consumo.ClienteID = :ClienteID AND Consumo.Facturado = 0 AND Consumo.FechaMovimiento < :Hasta
  AND strpos(CAST(:Productos AS text), '@' || Consumo.ProductoID || '@') > 0
  AND (COALESCE(Cliente.FacturaConsumoCupon, 0) <> 1
       OR NOT (Consumo.Tarjeta <> '' AND (SUBSTR(Consumo.Tarjeta, 1, 4) = '0005' OR LENGTH(Consumo.Tarjeta) < 10
                                          OR Consumo.Tarjeta = 'GRUPO CUPONES')))
GROUP BY Estacion.IVA, Consumo.ClienteID, Consumo.Precio, Cliente.PlazoPago, Consumo.ProductoID, Cliente.SinIEPS,
         Cliente.FormaPagoID, Cliente.NumCtaPago
ORDER BY Consumo.ClienteID, Estacion.IVA, Consumo.ProductoID, Consumo.Precio

-- @dataset spObtenClienteConsumosXSeleccion
-- @dialect sqlite
SELECT Consumo.ClienteID AS "ClienteID", Consumo.ProductoID AS "ProductoID", Consumo.Precio AS "Precio",
       SUM(Consumo.Importe) AS "Importe",
       SUM(Consumo.Cantidad) AS "Cantidad", Cliente.PlazoPago AS "PlazoPago", Cliente.NumCtaPago AS "NumCtaPago",
       Cliente.FormaPagoID AS "FormaPagoID", COUNT(*) AS "Cargas",
       group_concat(Consumo.ConsumoID, ',') AS "Consumos"
FROM Consumo JOIN Cliente ON Cliente.ClienteID = Consumo.ClienteID
WHERE Consumo.ClienteID = :ClienteID AND Consumo.Facturado = 0
  AND instr(:Consumos, ',' || Consumo.ConsumoID || ',') > 0
GROUP BY Consumo.ClienteID, Consumo.ProductoID, Consumo.Precio, Cliente.PlazoPago, Cliente.NumCtaPago,
         Cliente.FormaPagoID
ORDER BY Consumo.ProductoID, Consumo.Precio
-- @dialect postgresql
SELECT Consumo.ClienteID AS "ClienteID", Consumo.ProductoID AS "ProductoID", Consumo.Precio AS "Precio",
       SUM(Consumo.Importe) AS "Importe",
       SUM(Consumo.Cantidad) AS "Cantidad", Cliente.PlazoPago AS "PlazoPago", Cliente.NumCtaPago AS "NumCtaPago",
       Cliente.FormaPagoID AS "FormaPagoID", COUNT(*) AS "Cargas",
       string_agg(CAST(Consumo.ConsumoID AS text), ',') AS "Consumos"
FROM Consumo JOIN Cliente ON Cliente.ClienteID = Consumo.ClienteID
WHERE Consumo.ClienteID = :ClienteID AND Consumo.Facturado = 0
  AND strpos(CAST(:Consumos AS text), ',' || Consumo.ConsumoID || ',') > 0
GROUP BY Consumo.ClienteID, Consumo.ProductoID, Consumo.Precio, Cliente.PlazoPago, Cliente.NumCtaPago,
         Cliente.FormaPagoID
ORDER BY Consumo.ProductoID, Consumo.Precio

-- @command spActualizaConsumosAFacturar
-- Bills the customer's loads named in :Consumos (",<ConsumoID>," each) that are still pending:
-- an invoice marks exactly the loads whose amounts it summed.
-- @dialect sqlite
UPDATE Consumo SET Facturado = 1, FacturaID = :FacturaID
WHERE ClienteID = :ClienteID AND Facturado = 0 AND instr(:Consumos, ',' || ConsumoID || ',') > 0
-- @dialect postgresql
UPDATE Consumo SET Facturado = 1, FacturaID = :FacturaID
WHERE ClienteID = :ClienteID AND Facturado = 0 AND strpos(CAST(:Consumos AS text), ',' || ConsumoID || ',') > 0

-- @dataset spBuscaTicketFactura
SELECT SecuenciaVenta AS "SecuenciaVenta" FROM Consumo WHERE FacturaID = :FacturaID ORDER BY FechaCarga, ConsumoID

-- @dataset spBuscaFolioCupon
SELECT FacturaID AS "FacturaID", MovimientoID AS "MovimientoID" FROM Factura WHERE Folio = :Folio AND Serie = :Serie
ORDER BY FacturaID

-- @dataset spObtenConsumosXClienteCupones
-- The customer's pending coupon loads named by ticket ("@n@" each), for a customer who bills them apart.
-- @dialect sqlite
SELECT Estacion.IVA AS "IVA", Consumo.ClienteID AS "ClienteID", Consumo.Precio AS "Precio",
       SUM(Consumo.Cantidad) AS "Cantidad", Consumo.ProductoID AS "ProductoID", Cliente.PlazoPago AS "PlazoPago",
       SUM(Consumo.Importe) AS "Importe", SUM(Consumo.ImpuestoImporte) AS "ImpuestoImporte", COUNT(*) AS "Cargas",
       group_concat(Consumo.ConsumoID, ',') AS "Consumos"
FROM Consumo
JOIN Cliente ON Cliente.ClienteID = Consumo.ClienteID
JOIN Estacion ON Estacion.EstacionID = Consumo.EstacionID
WHERE Consumo.ClienteID = :ClienteID AND Cliente.FacturaConsumoCupon = 1 AND Consumo.Facturado = 0
  AND Consumo.FechaMovimiento <= :FechaCorte AND instr(:CadTicket, '@' || Consumo.SecuenciaVenta || '@') > 0
  AND Consumo.Tarjeta <> '' AND (SUBSTR(Consumo.Tarjeta, 1, 4) = '0005' OR LENGTH(Consumo.Tarjeta) < 10
                                 OR Consumo.Tarjeta = 'GRUPO CUPONES')
GROUP BY Estacion.IVA, Consumo.ClienteID, Consumo.Precio, Cliente.PlazoPago, Consumo.ProductoID
ORDER BY Consumo.ClienteID, Estacion.IVA
-- @dialect postgresql
SELECT Estacion.IVA AS "IVA", Consumo.ClienteID AS "ClienteID", Consumo.Precio AS "Precio",
       SUM(Consumo.Cantidad) AS "Cantidad", Consumo.ProductoID AS "ProductoID", Cliente.PlazoPago AS "PlazoPago",
       SUM(Consumo.Importe) AS "Importe", SUM(Consumo.ImpuestoImporte) AS "ImpuestoImporte", COUNT(*) AS "Cargas",
       string_agg(CAST(Consumo.ConsumoID AS text), ',') AS "Consumos"
FROM Consumo
JOIN Cliente ON Cliente.ClienteID = Consumo.ClienteID
JOIN Estacion ON Estacion.EstacionID = Consumo.EstacionID
WHERE Consumo.ClienteID = :ClienteID AND Cliente.FacturaConsumoCupon = 1 AND Consumo.Facturado = 0
  AND Consumo.FechaMovimiento <= :FechaCorte
  AND strpos(CAST(:CadTicket AS text), '@' || Consumo.SecuenciaVenta || '@') > 0
  AND Consumo.Tarjeta <> '' AND (SUBSTR(Consumo.Tarjeta, 1, 4) = '0005' OR LENGTH(Consumo.Tarjeta) < 10
                                 OR Consumo.Tarjeta = 'GRUPO CUPONES')
GROUP BY Estacion.IVA, Consumo.ClienteID, Consumo.Precio, Cliente.PlazoPago, Consumo.ProductoID
ORDER BY Consumo.ClienteID, Estacion.IVA

-- @dataset spExisteMovimiento
SELECT MovimientoID AS "MovimientoID" FROM Movimiento WHERE MovimientoID = :MovimientoID

-- @dataset spFolioActual2
-- The folio when no invoice of the series has it and it lies in the station owner's range; else -1.
SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM Factura WHERE Folio = :folio AND Serie = :Serie)
                 AND COALESCE((SELECT FolioInicial FROM Gasolinero WHERE GasolineroID = :GasolineroID), 0) <= :folio
                 AND :folio <= COALESCE((SELECT FolioFinal FROM Gasolinero WHERE GasolineroID = :GasolineroID), 0)
            THEN :folio ELSE -1 END AS "Folio"
