-- The tables as an earlier build made them at start, before versions were recorded: the invoices
-- without their cancellation date and acknowledgment, the issuers without their certificate copy
-- and version, the station owners without their address, FacturaElectronica with its first column
-- types, and several tables and indexes not there yet. tests/server/schema_upgrade_test.cpp
-- starts the server on a database made from these statements.

-- @script Text keys
-- @dialect sqlite
-- @dialect postgresql
CREATE EXTENSION IF NOT EXISTS citext;
DO $$
BEGIN
    IF to_regcollation('nocase') IS NULL THEN
        CREATE COLLATION nocase FROM "C";
    END IF;
END
$$;

-- @script Folio
CREATE TABLE IF NOT EXISTS Folio (
    Campo CITEXT COLLATE NOCASE NOT NULL,
    Serie CITEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Folio INTEGER NOT NULL,
    PRIMARY KEY (Campo, Serie)
);

-- @script Reporte
CREATE TABLE IF NOT EXISTS Reporte (
    Nombre CITEXT COLLATE NOCASE NOT NULL PRIMARY KEY,
    SQL1 TEXT,
    SQL2 TEXT,
    Template TEXT,
    CampoJoin VARCHAR(30)
);

-- @script Fleet types
-- @dialect sqlite
-- @dialect postgresql
DO $$
BEGIN
    IF to_regtype('decimal_real') IS NULL THEN
        CREATE DOMAIN decimal_real AS NUMERIC(19,4);
    END IF;
    IF to_regtype('blob') IS NULL THEN
        CREATE DOMAIN blob AS BYTEA;
    END IF;
END
$$;

-- @script Autorizacion
CREATE TABLE IF NOT EXISTS Autorizacion (
    AutorizacionID INTEGER NOT NULL PRIMARY KEY,
    Fecha TIMESTAMP,
    Importe DECIMAL_REAL DEFAULT 0,
    Cantidad DECIMAL_REAL DEFAULT 0,
    ImporteCantidad CITEXT COLLATE NOCASE DEFAULT '',
    PosicionCarga INTEGER DEFAULT 0,
    Referencia CITEXT COLLATE NOCASE DEFAULT '',
    EstacionID INTEGER DEFAULT 0,
    VehiculoID INTEGER DEFAULT 0,
    ClienteID INTEGER DEFAULT 0,
    GasolineroID INTEGER DEFAULT 0,
    Tipo INTEGER DEFAULT 0,
    Odometro INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS Autorizacion_Referencia ON Autorizacion (Referencia);
CREATE INDEX IF NOT EXISTS Autorizacion_Tarjeta ON Autorizacion (ClienteID, VehiculoID, GasolineroID, Tipo);
CREATE INDEX IF NOT EXISTS Autorizacion_Bomba ON Autorizacion (EstacionID, PosicionCarga);
CREATE UNIQUE INDEX IF NOT EXISTS Autorizacion_TarjetaPendiente ON Autorizacion (ClienteID, VehiculoID, GasolineroID)
    WHERE Tipo = 1;
CREATE UNIQUE INDEX IF NOT EXISTS Autorizacion_CuponReservado ON Autorizacion (Referencia) WHERE Tipo = 2;

-- @script TipoReferencia
CREATE TABLE IF NOT EXISTS TipoReferencia (
    TipoReferenciaID INTEGER NOT NULL PRIMARY KEY,
    Nombre VARCHAR(50) DEFAULT ''
);

-- @script Referencia
CREATE TABLE IF NOT EXISTS Referencia (
    VehiculoID INTEGER DEFAULT 0,
    TipoReferenciaID INTEGER DEFAULT 0,
    Referencia CITEXT COLLATE NOCASE DEFAULT ''
);
CREATE INDEX IF NOT EXISTS Referencia_Referencia ON Referencia (Referencia);
CREATE INDEX IF NOT EXISTS Referencia_Vehiculo ON Referencia (VehiculoID, TipoReferenciaID);

-- @script Vehiculo
CREATE TABLE IF NOT EXISTS Vehiculo (
    VehiculoID INTEGER NOT NULL PRIMARY KEY,
    ClienteID INTEGER DEFAULT 0,
    GasolineroID INTEGER DEFAULT 0,
    DigitoSeguridad INTEGER DEFAULT 0,
    Nombre VARCHAR(70) DEFAULT '',
    Identificacion VARCHAR(50) DEFAULT '',
    Departamento VARCHAR(50) DEFAULT '',
    CuentaContable VARCHAR(25) DEFAULT '',
    CentroCostos VARCHAR(50) DEFAULT '',
    NumeroEconomico VARCHAR(20) DEFAULT '',
    NIP VARCHAR(8) DEFAULT '',
    Estatus CITEXT COLLATE NOCASE DEFAULT '',
    CargasMaximas INTEGER DEFAULT 0,
    Odometro INTEGER DEFAULT 0,
    RangoOdometro INTEGER DEFAULT 0,
    Firma INTEGER DEFAULT 0,
    Placas INTEGER DEFAULT 0,
    FechaAlta TIMESTAMP,
    FechaExpira TIMESTAMP,
    FechaBaja TIMESTAMP,
    FechaCancelacion TIMESTAMP,
    FechaBloqueada TIMESTAMP,
    FechaInactiva TIMESTAMP,
    Mensaje VARCHAR(100) DEFAULT '',
    LimiteLTTurno DECIMAL_REAL DEFAULT 0,
    LimiteLTDia DECIMAL_REAL DEFAULT 0,
    LimiteLTSemana DECIMAL_REAL DEFAULT 0,
    LimiteLTMes DECIMAL_REAL DEFAULT 0,
    LimiteMNTurno DECIMAL_REAL DEFAULT 0,
    LimiteMNDia DECIMAL_REAL DEFAULT 0,
    LimiteMNSemana DECIMAL_REAL DEFAULT 0,
    LimiteMNMes DECIMAL_REAL DEFAULT 0,
    ActualLTTurno DECIMAL_REAL DEFAULT 0,
    ActualLTDia DECIMAL_REAL DEFAULT 0,
    ActualLTSemana DECIMAL_REAL DEFAULT 0,
    ActualLTMes DECIMAL_REAL DEFAULT 0,
    ActualMNTurno DECIMAL_REAL DEFAULT 0,
    ActualMNDia DECIMAL_REAL DEFAULT 0,
    ActualMNSemana DECIMAL_REAL DEFAULT 0,
    ActualMNMes DECIMAL_REAL DEFAULT 0,
    ActualCargas INTEGER DEFAULT 0,
    Clasificacion INTEGER DEFAULT 0,
    Generada INTEGER DEFAULT 0,
    Lunes VARCHAR(24) DEFAULT '',
    Martes VARCHAR(24) DEFAULT '',
    Miercoles VARCHAR(24) DEFAULT '',
    Jueves VARCHAR(24) DEFAULT '',
    Viernes VARCHAR(24) DEFAULT '',
    Sabado VARCHAR(24) DEFAULT '',
    Domingo VARCHAR(24) DEFAULT '',
    ProductoAutorizado VARCHAR(10) DEFAULT '',
    ARO VARCHAR(50) DEFAULT ''
);
CREATE INDEX IF NOT EXISTS Vehiculo_Cliente ON Vehiculo (ClienteID);

-- @script VehiculoProducto
CREATE TABLE IF NOT EXISTS VehiculoProducto (
    VehiculoID INTEGER DEFAULT 0,
    ProductoID INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS VehiculoProducto_Vehiculo ON VehiculoProducto (VehiculoID, ProductoID);

-- @script FormaCompra
CREATE TABLE IF NOT EXISTS FormaCompra (
    FormaCompraID INTEGER NOT NULL PRIMARY KEY,
    Nombre VARCHAR(50) DEFAULT ''
);

-- @script Cliente
CREATE TABLE IF NOT EXISTS Cliente (
    ClienteID INTEGER NOT NULL PRIMARY KEY,
    GasolineroID INTEGER DEFAULT 0,
    Nombre VARCHAR(150) DEFAULT '',
    RazonSocial VARCHAR(150) DEFAULT '',
    Domicilio VARCHAR(100) DEFAULT '',
    Grupo VARCHAR(20) DEFAULT '',
    Colonia VARCHAR(50) DEFAULT '',
    CodigoPostal VARCHAR(10) DEFAULT '',
    Ciudad VARCHAR(50) DEFAULT '',
    Telefono VARCHAR(30) DEFAULT '',
    RFC VARCHAR(20) DEFAULT '',
    CuentaContable VARCHAR(25) DEFAULT '',
    PlazoPago INTEGER DEFAULT 0,
    Estatus CITEXT COLLATE NOCASE DEFAULT '',
    FechaIngreso TIMESTAMP,
    NIP VARCHAR(8) DEFAULT '',
    FechaBaja TIMESTAMP,
    LimiteCredito DECIMAL_REAL DEFAULT 0,
    Deposito DECIMAL_REAL DEFAULT 0,
    CambioCredito DECIMAL_REAL DEFAULT 0,
    CambioCreditoAnterior DECIMAL_REAL DEFAULT 0,
    UltimoPago TIMESTAMP,
    ClienteNuevo INTEGER DEFAULT 0,
    FormaPagoID INTEGER DEFAULT 0,
    FormaCompraID INTEGER DEFAULT 0,
    TarjetaID INTEGER DEFAULT 0,
    NumCtaPago VARCHAR(50) DEFAULT '',
    CuponFeria INTEGER DEFAULT 0,
    AfectarHistorico INTEGER DEFAULT 0,
    CorreoConsumo VARCHAR(100) DEFAULT '',
    ClasificacionCupon DOUBLE PRECISION DEFAULT 0,
    Externos CITEXT COLLATE NOCASE DEFAULT '',
    GrupoFacturarID INTEGER DEFAULT 0,
    FacturaConsumoCupon INTEGER DEFAULT 0,
    SinIEPS INTEGER DEFAULT 0,
    NoExterior VARCHAR(20) DEFAULT '',
    NoInterior VARCHAR(10) DEFAULT '',
    Municipio VARCHAR(50) DEFAULT '',
    Estado VARCHAR(50) DEFAULT '',
    ComplementoID INTEGER DEFAULT 0,
    ComplementoParametros TEXT DEFAULT ''
);

-- @script Estacion
CREATE TABLE IF NOT EXISTS Estacion (
    EstacionID INTEGER NOT NULL PRIMARY KEY,
    Nombre VARCHAR(100) DEFAULT '',
    RazonSocial VARCHAR(150) DEFAULT '',
    RFC VARCHAR(20) DEFAULT '',
    ClavePemex VARCHAR(20) DEFAULT '',
    Estatus CITEXT COLLATE NOCASE DEFAULT '',
    CuentaContable VARCHAR(25) DEFAULT '',
    CuentaIVANoCobrado VARCHAR(25) DEFAULT '',
    CuentaIVACobrado VARCHAR(25) DEFAULT '',
    CuentaVentas VARCHAR(25) DEFAULT '',
    IVA DOUBLE PRECISION DEFAULT 0,
    GasolineroID INTEGER DEFAULT 0,
    ClienteID INTEGER DEFAULT 0,
    ClaveTAR INTEGER DEFAULT 0,
    TiempoAireGrupoID INTEGER DEFAULT 0
);

-- @script Producto
CREATE TABLE IF NOT EXISTS Producto (
    ProductoID INTEGER NOT NULL PRIMARY KEY,
    Descripcion VARCHAR(80) DEFAULT '',
    Precio DECIMAL_REAL DEFAULT 0,
    PorcentajeImpuesto DOUBLE PRECISION DEFAULT 0,
    IEPS DECIMAL_REAL DEFAULT 0,
    IEPSEstimulo DECIMAL_REAL DEFAULT 0
);

-- @script Gasolinero
CREATE TABLE IF NOT EXISTS Gasolinero (
    GasolineroID INTEGER NOT NULL PRIMARY KEY,
    Nombre VARCHAR(150) DEFAULT '',
    Domicilio VARCHAR(100) DEFAULT '',
    RFC VARCHAR(20) DEFAULT '',
    IVA DOUBLE PRECISION DEFAULT 0,
    FolioInicial INTEGER DEFAULT 0,
    FolioFinal INTEGER DEFAULT 0
);

-- @script Consumo
CREATE TABLE IF NOT EXISTS Consumo (
    ConsumoID INTEGER NOT NULL PRIMARY KEY,
    SecuenciaVenta INTEGER DEFAULT 0,
    Serie CITEXT COLLATE NOCASE DEFAULT '',
    EstacionID INTEGER DEFAULT 0,
    FechaMovimiento TIMESTAMP,
    FechaCarga TIMESTAMP,
    Ejercicio INTEGER DEFAULT 0,
    Periodo INTEGER DEFAULT 0,
    Dia INTEGER DEFAULT 0,
    Turno INTEGER DEFAULT 0,
    Kilometraje INTEGER DEFAULT 0,
    Tarjeta CITEXT COLLATE NOCASE DEFAULT '',
    PosicionCarga INTEGER DEFAULT 0,
    Cantidad DECIMAL_REAL DEFAULT 0,
    Precio DECIMAL_REAL DEFAULT 0,
    Importe DECIMAL_REAL DEFAULT 0,
    ImpuestoImporte DECIMAL_REAL DEFAULT 0,
    ImpuestoPorcentaje DOUBLE PRECISION DEFAULT 0,
    CuentaContable VARCHAR(15) DEFAULT '',
    ManualAutomatico CITEXT COLLATE NOCASE DEFAULT '',
    Facturado INTEGER DEFAULT 0,
    EnIngresos INTEGER DEFAULT 0,
    Auditado INTEGER DEFAULT 0,
    FacturaID INTEGER DEFAULT 0,
    ProductoID INTEGER DEFAULT 0,
    GasolineroID INTEGER DEFAULT 0,
    ClienteID INTEGER DEFAULT 0,
    VehiculoID INTEGER DEFAULT 0,
    IEPS DECIMAL_REAL DEFAULT 0,
    Rendimiento DOUBLE PRECISION DEFAULT 0,
    UsuarioID INTEGER DEFAULT 0,
    FechaServidor TIMESTAMP,
    AuthCode INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS Consumo_Ticket ON Consumo (EstacionID, SecuenciaVenta, Serie);
CREATE INDEX IF NOT EXISTS Consumo_VehiculoServidor ON Consumo (VehiculoID, FechaServidor);
CREATE INDEX IF NOT EXISTS Consumo_VehiculoCarga ON Consumo (VehiculoID, FechaCarga);
CREATE INDEX IF NOT EXISTS Consumo_Pendiente ON Consumo (ClienteID, Facturado);
CREATE INDEX IF NOT EXISTS Consumo_AuthCode ON Consumo (AuthCode);

-- @script ConsumoImagen
CREATE TABLE IF NOT EXISTS ConsumoImagen (
    Tipo INTEGER DEFAULT 0,
    AutorizacionID INTEGER DEFAULT 0,
    Imagen BLOB,
    ClienteID INTEGER DEFAULT 0,
    VehiculoID INTEGER DEFAULT 0,
    Ruta VARCHAR(255) DEFAULT ''
);
CREATE INDEX IF NOT EXISTS ConsumoImagen_Autorizacion ON ConsumoImagen (AutorizacionID, Tipo);

-- @script LoteCupon
CREATE TABLE IF NOT EXISTS LoteCupon (
    LoteCuponID INTEGER NOT NULL PRIMARY KEY,
    Fecha TIMESTAMP,
    Ejercicio INTEGER DEFAULT 0,
    Periodo INTEGER DEFAULT 0,
    Dia INTEGER DEFAULT 0,
    FechaValido TIMESTAMP,
    Total DECIMAL_REAL DEFAULT 0,
    Status CITEXT COLLATE NOCASE DEFAULT '',
    EstacionID INTEGER DEFAULT 0,
    ClienteID INTEGER DEFAULT 0,
    UsuarioID INTEGER DEFAULT 0,
    FacturaID INTEGER DEFAULT 0,
    TurnoID INTEGER DEFAULT 0,
    UsuarioCanceloID INTEGER DEFAULT 0,
    FechaCancelo TIMESTAMP
);
CREATE INDEX IF NOT EXISTS LoteCupon_Cliente ON LoteCupon (ClienteID, Status);

-- @script Cupon
CREATE TABLE IF NOT EXISTS Cupon (
    CuponID INTEGER NOT NULL PRIMARY KEY,
    Importe DECIMAL_REAL DEFAULT 0,
    FechaValido TIMESTAMP,
    VolumenImporte CITEXT COLLATE NOCASE DEFAULT '',
    Status CITEXT COLLATE NOCASE DEFAULT '',
    Barras CITEXT COLLATE NOCASE DEFAULT '',
    ClienteID INTEGER DEFAULT 0,
    EstacionID INTEGER DEFAULT 0,
    LoteCuponID INTEGER DEFAULT 0,
    Referencia VARCHAR(50) DEFAULT '',
    TipoCupon INTEGER DEFAULT 0,
    Serie CITEXT COLLATE NOCASE DEFAULT '',
    Folio INTEGER DEFAULT 0,
    FechaConsumo TIMESTAMP,
    ConsumoEstacionID INTEGER DEFAULT 0,
    ConsumoSecuencia INTEGER DEFAULT 0,
    ConsumoTurnoID INTEGER DEFAULT 0,
    ConsumoBombaID INTEGER DEFAULT 0,
    ConsumoImporte DECIMAL_REAL DEFAULT 0,
    UsuarioCanceloID INTEGER DEFAULT 0,
    FechaCancelo TIMESTAMP,
    FechaEmision TIMESTAMP,
    EjercicioEmision INTEGER DEFAULT 0,
    PeriodoEmision INTEGER DEFAULT 0,
    DiaEmision INTEGER DEFAULT 0,
    Secuencia INTEGER DEFAULT 0,
    FacturaID INTEGER DEFAULT 0,
    DetalleCuponID INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS Cupon_Barras ON Cupon (Barras);
CREATE INDEX IF NOT EXISTS Cupon_Lote ON Cupon (LoteCuponID);
CREATE INDEX IF NOT EXISTS Cupon_ClienteFolio ON Cupon (ClienteID, Folio);
CREATE INDEX IF NOT EXISTS Cupon_ClienteStatus ON Cupon (ClienteID, Status);

-- @script Movimiento
CREATE TABLE IF NOT EXISTS Movimiento (
    MovimientoID INTEGER NOT NULL PRIMARY KEY,
    FechaMovimiento TIMESTAMP,
    FechaVencimiento TIMESTAMP,
    Referencia VARCHAR(100) DEFAULT '',
    Ejercicio INTEGER DEFAULT 0,
    Periodo INTEGER DEFAULT 0,
    CargoAbono CITEXT COLLATE NOCASE DEFAULT '',
    Cargo DECIMAL_REAL DEFAULT 0,
    Abono DECIMAL_REAL DEFAULT 0,
    FechaRegistro TIMESTAMP,
    Origen VARCHAR(10) DEFAULT '',
    AfectaSaldos INTEGER DEFAULT 0,
    TipoMovimientoID CITEXT COLLATE NOCASE DEFAULT '',
    UsuarioID INTEGER DEFAULT 0,
    ClienteID INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS Movimiento_Cliente ON Movimiento (ClienteID);

-- @script SaldoDocumento
CREATE TABLE IF NOT EXISTS SaldoDocumento (
    SaldoDocumentoID INTEGER DEFAULT 0,
    Fecha TIMESTAMP,
    FechaVencimiento TIMESTAMP,
    Cargo DECIMAL_REAL DEFAULT 0,
    Abono DECIMAL_REAL DEFAULT 0,
    Referencia VARCHAR(100) DEFAULT '',
    ClienteID INTEGER DEFAULT 0,
    MovimientoID INTEGER DEFAULT 0,
    ReciboID INTEGER DEFAULT 0,
    BancoID INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS SaldoDocumento_Cliente ON SaldoDocumento (ClienteID, MovimientoID);
CREATE INDEX IF NOT EXISTS SaldoDocumento_Recibo ON SaldoDocumento (ReciboID);

-- @script Recibo
CREATE TABLE IF NOT EXISTS Recibo (
    ReciboID INTEGER NOT NULL PRIMARY KEY,
    Folio INTEGER DEFAULT 0,
    FechaCaptura TIMESTAMP,
    Cheque VARCHAR(30) DEFAULT '',
    Referencia VARCHAR(100) DEFAULT '',
    Importe DECIMAL_REAL DEFAULT 0,
    BancoID INTEGER DEFAULT 0,
    UsuarioID INTEGER DEFAULT 0,
    MovimientoID INTEGER DEFAULT 0,
    FechaMovimiento TIMESTAMP,
    FechaAplicacion TIMESTAMP,
    ClienteID INTEGER DEFAULT 0,
    EstacionID INTEGER DEFAULT 0
);

-- @script BitacoraRecibo
CREATE TABLE IF NOT EXISTS BitacoraRecibo (
    BitacoraReciboID INTEGER NOT NULL PRIMARY KEY,
    FechaCaptura TIMESTAMP,
    FechaMovimiento TIMESTAMP,
    Folio INTEGER DEFAULT 0,
    Cheque VARCHAR(30) DEFAULT '',
    Referencia VARCHAR(100) DEFAULT '',
    Importe DECIMAL_REAL DEFAULT 0,
    UsuarioID INTEGER DEFAULT 0,
    ClienteID INTEGER DEFAULT 0,
    EstacionID INTEGER DEFAULT 0,
    FechaServidor TIMESTAMP,
    UsuarioCancelacionID INTEGER DEFAULT 0,
    MovimientoID INTEGER DEFAULT 0
);

-- @script Bitacora
CREATE TABLE IF NOT EXISTS Bitacora (
    BitacoraID INTEGER NOT NULL PRIMARY KEY,
    ClienteID INTEGER DEFAULT 0,
    GasolineroID INTEGER DEFAULT 0,
    UsuarioID INTEGER DEFAULT 0,
    Tabla VARCHAR(50) DEFAULT '',
    Campo VARCHAR(50) DEFAULT '',
    ValorAnterior VARCHAR(50) DEFAULT '',
    ValorNuevo VARCHAR(50) DEFAULT '',
    Fecha TIMESTAMP
);

-- @script BitacoraSistema
CREATE TABLE IF NOT EXISTS BitacoraSistema (
    BitacoraSistemaID INTEGER NOT NULL PRIMARY KEY,
    Fecha TIMESTAMP,
    Sistema INTEGER DEFAULT 0,
    EstacionID INTEGER DEFAULT 0,
    TurnoID INTEGER DEFAULT 0,
    ClienteID INTEGER DEFAULT 0,
    Mensaje VARCHAR(200) DEFAULT '',
    OpcionID INTEGER DEFAULT 0
);

-- @script BitacoraAuditoria
CREATE TABLE IF NOT EXISTS BitacoraAuditoria (
    BitacoraAuditoriaID INTEGER NOT NULL PRIMARY KEY,
    Fecha TIMESTAMP,
    OpcionID INTEGER DEFAULT 0,
    ValorAnteriorStream BLOB,
    ValorAnteriorchecksum VARCHAR(100) DEFAULT '',
    ValorNuevoStream BLOB,
    ValorNuevochecksum VARCHAR(100) DEFAULT '',
    Version INTEGER DEFAULT 0
);

-- @script BitacoraServicio
CREATE TABLE IF NOT EXISTS BitacoraServicio (
    BitacoraServicioID INTEGER NOT NULL PRIMARY KEY,
    Fecha TIMESTAMP,
    UsuarioID INTEGER DEFAULT 0,
    OpcionID INTEGER DEFAULT 0,
    ID INTEGER DEFAULT 0,
    Aux1 INTEGER DEFAULT 0,
    Aux2 INTEGER DEFAULT 0,
    Aux3 DECIMAL_REAL DEFAULT 0,
    Descripcion VARCHAR(100) DEFAULT ''
);

-- @script Usuario
CREATE TABLE IF NOT EXISTS Usuario (
    UsuarioID INTEGER NOT NULL PRIMARY KEY,
    Usuario CITEXT COLLATE NOCASE DEFAULT '',
    Clave CITEXT COLLATE NOCASE DEFAULT '',
    Nombre VARCHAR(70) DEFAULT '',
    Activo INTEGER DEFAULT 0,
    Tarjeta CITEXT COLLATE NOCASE DEFAULT '',
    EstacionID INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS Usuario_Usuario ON Usuario (Usuario);

-- @script Opcion
CREATE TABLE IF NOT EXISTS Opcion (
    OpcionID INTEGER NOT NULL PRIMARY KEY,
    Descripcion VARCHAR(50) DEFAULT ''
);

-- @script Acceso
CREATE TABLE IF NOT EXISTS Acceso (
    OpcionID INTEGER DEFAULT 0,
    UsuarioID INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS Acceso_Usuario ON Acceso (UsuarioID);

-- @script GrupoUsuario
CREATE TABLE IF NOT EXISTS GrupoUsuario (
    GrupoID INTEGER DEFAULT 0,
    UsuarioID INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS GrupoUsuario_Usuario ON GrupoUsuario (UsuarioID);

-- @script GrupoAcceso
CREATE TABLE IF NOT EXISTS GrupoAcceso (
    GrupoID INTEGER DEFAULT 0,
    OpcionID INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS GrupoAcceso_Grupo ON GrupoAcceso (GrupoID);

-- @script Factura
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
    Tickets VARCHAR(255) DEFAULT '',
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
    NoCertificadoSAT VARCHAR(20) DEFAULT '',
    SelloCFD TEXT,
    FechaTimbrado TIMESTAMP,
    UUID VARCHAR(40) DEFAULT '',
    CadenaTimbre TEXT,
    TAR VARCHAR(10) DEFAULT ''
);
CREATE INDEX IF NOT EXISTS Factura_Cliente ON Factura (ClienteID, FacturaID);
CREATE INDEX IF NOT EXISTS Factura_SerieFolio ON Factura (SerieID, Folio);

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
    IVA DOUBLE PRECISION DEFAULT 0
);

-- @script FE_Serie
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
CREATE TABLE IF NOT EXISTS FormaPago (
    FormaPagoID INTEGER NOT NULL PRIMARY KEY,
    Nombre VARCHAR(70) DEFAULT '',
    Clave VARCHAR(2) DEFAULT ''
);

-- @script FE_FormaPago
CREATE TABLE IF NOT EXISTS FE_FormaPago (
    FEFormaPagoID INTEGER NOT NULL PRIMARY KEY,
    Nombre VARCHAR(100) DEFAULT ''
);

-- @script FacturaElectronica
CREATE TABLE IF NOT EXISTS FacturaElectronica (
    FacturaElectronicaID INTEGER NOT NULL PRIMARY KEY,
    FacturaID INTEGER DEFAULT 0,
    CadenaOriginal TEXT,
    SelloDigital TEXT,
    Vigencia TIMESTAMP,
    Enviado INTEGER DEFAULT 0,
    NoCertificado VARCHAR(20) DEFAULT '',
    NoAprobacion INTEGER DEFAULT 0,
    FechaAprobacion INTEGER DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS FacturaElectronica_Factura ON FacturaElectronica (FacturaID);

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
    TipoBancariaID INTEGER
);
CREATE INDEX IF NOT EXISTS Bancaria_NoControl ON Bancaria (EstacionID, NoControl);

-- @script TiempoAire
CREATE TABLE IF NOT EXISTS TiempoAire (
    TiempoAireID INTEGER NOT NULL PRIMARY KEY,
    Fecha TIMESTAMP,
    Telefono CITEXT COLLATE NOCASE,
    Importe DECIMAL_REAL,
    ProveedorID INTEGER,
    CajaID INTEGER,
    EstacionID INTEGER,
    BombaID INTEGER,
    TimeStampID CITEXT COLLATE NOCASE,
    TransID CITEXT COLLATE NOCASE,
    Trans CITEXT COLLATE NOCASE,
    LLave CITEXT COLLATE NOCASE,
    Accepted INTEGER
);

-- @script tiempoairesaldo
CREATE TABLE IF NOT EXISTS tiempoairesaldo (
    TiempoAireSaldoID INTEGER NOT NULL PRIMARY KEY,
    TiempoAireGrupoID INTEGER NOT NULL,
    Fecha TIMESTAMP,
    Abono DECIMAL_REAL
);
CREATE INDEX IF NOT EXISTS tiempoairesaldo_Grupo ON tiempoairesaldo (TiempoAireGrupoID);

-- @script Consumo airtime index
CREATE INDEX IF NOT EXISTS Consumo_TiempoAire ON Consumo (EstacionID) WHERE ClienteID = 4;

-- @script Bancaria gateway indexes
CREATE INDEX IF NOT EXISTS Bancaria_Ticket ON Bancaria (Ticket, EstacionID, Serie);
CREATE INDEX IF NOT EXISTS Bancaria_TarjetaDia ON Bancaria (Tarjeta, Serie, Fecha);

-- @script Consumo por periodo
CREATE INDEX IF NOT EXISTS Consumo_Periodo ON Consumo (ClienteID, Ejercicio, Periodo, Facturado);
