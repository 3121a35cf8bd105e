-- The fleet tables: cards and vehicles, customers, stations and products, pending
-- authorisations, consumptions, coupons, receivables, logs and users. docs/fleet-schema.md lists
-- every column with its type on both databases.
--
-- Types, the same text on both databases:
--   INTEGER              keys, counters, numbers; Booleans as 0/1
--   DECIMAL_REAL         money and quantities: numeric(19,4) on PostgreSQL (a domain made
--                        below); on SQLite a REAL column that the data layer rounds to 4 decimals
--                        after every insert and update (triggers made at start from this type)
--   DOUBLE PRECISION     rates: VAT and tax percentages, performance, coupon classification
--   VARCHAR(n)           texts; CITEXT COLLATE NOCASE for the texts that statements compare
--   TIMESTAMP            dates (local time)
--   BLOB                 images and audit images (a domain over bytea on PostgreSQL)
-- Keys drawn from a Folio counter are primary keys; every other column may be NULL and defaults
-- to 0 or empty text.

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
-- Pending authorisations: Tipo 1 card, 2 coupon (VehiculoID holds the coupon, ClienteID the
-- coupon group), 10 TRAXO.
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
-- A pump holds the coupon reservations of every group validated there and never burnt; the pump's
-- card authorisations and a group's reservations are found with the kind and the group in the key,
-- so neither reads the others. Without statistics SQLite takes the index with the most equal
-- columns, and (EstacionID, PosicionCarga) alone made it walk every reservation of the pump.
DROP INDEX IF EXISTS Autorizacion_Bomba;
CREATE INDEX IF NOT EXISTS Autorizacion_BombaTipo ON Autorizacion (EstacionID, PosicionCarga, Tipo);
CREATE INDEX IF NOT EXISTS Autorizacion_Grupo ON Autorizacion (ClienteID, Tipo, EstacionID, PosicionCarga);
-- At most one pending card authorisation per card: the card authorisation's own check runs under
-- a lock, this holds against any other writer.
CREATE UNIQUE INDEX IF NOT EXISTS Autorizacion_TarjetaPendiente ON Autorizacion (ClienteID, VehiculoID, GasolineroID)
    WHERE Tipo = 1;
-- At most one reservation per coupon barcode: the coupon operations lock the coupon before they
-- check and store, this holds against any other writer.
CREATE UNIQUE INDEX IF NOT EXISTS Autorizacion_CuponReservado ON Autorizacion (Referencia) WHERE Tipo = 2;

-- @script TipoReferencia
CREATE TABLE IF NOT EXISTS TipoReferencia (
    TipoReferenciaID INTEGER NOT NULL PRIMARY KEY,
    Nombre VARCHAR(50) DEFAULT ''
);

-- @script Referencia
-- The cards and tags of the vehicles. Types 1 to 3 are cards, 4 and above manual references.
CREATE TABLE IF NOT EXISTS Referencia (
    VehiculoID INTEGER DEFAULT 0,
    TipoReferenciaID INTEGER DEFAULT 0,
    Referencia CITEXT COLLATE NOCASE DEFAULT ''
);
CREATE INDEX IF NOT EXISTS Referencia_Referencia ON Referencia (Referencia);
CREATE INDEX IF NOT EXISTS Referencia_Vehiculo ON Referencia (VehiculoID, TipoReferenciaID);

-- @script Vehiculo
-- A vehicle (a fleet card): its limits per shift, day, week and month in litres (LT) and money
-- (MN), the running totals against them, its hour schedule per weekday (24 characters, "0"
-- closes an hour) and the products it may load ("123").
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
-- Purchase forms of the customers (2 and 5 are audited and take the company debit).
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
-- Products 1 Magna, 2 Premium, 3 Diesel are the fuels; higher numbers are other products.
CREATE TABLE IF NOT EXISTS Producto (
    ProductoID INTEGER NOT NULL PRIMARY KEY,
    Descripcion VARCHAR(80) DEFAULT '',
    Precio DECIMAL_REAL DEFAULT 0,
    PorcentajeImpuesto DOUBLE PRECISION DEFAULT 0,
    IEPS DECIMAL_REAL DEFAULT 0,
    IEPSEstimulo DECIMAL_REAL DEFAULT 0
);

-- @script Gasolinero
-- The station owners. The invoicing tables add the issuer's columns.
CREATE TABLE IF NOT EXISTS Gasolinero (
    GasolineroID INTEGER NOT NULL PRIMARY KEY,
    Nombre VARCHAR(150) DEFAULT '',
    Domicilio VARCHAR(100) DEFAULT '',
    RFC VARCHAR(20) DEFAULT '',
    IVA DOUBLE PRECISION DEFAULT 0,
    FolioInicial INTEGER DEFAULT 0,
    FolioFinal INTEGER DEFAULT 0,
    NoExterior VARCHAR(20) DEFAULT '',
    Colonia VARCHAR(50) DEFAULT '',
    Localidad VARCHAR(50) DEFAULT '',
    Municipio VARCHAR(50) DEFAULT '',
    Estado VARCHAR(50) DEFAULT '',
    Pais VARCHAR(30) DEFAULT '',
    CodigoPostal VARCHAR(10) DEFAULT ''
);

-- @script Consumo
-- One row per recorded sale. ConsumoID is drawn from the "ConsumoID" counter for every row,
-- the company-debit row included.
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
CREATE INDEX IF NOT EXISTS Consumo_AuthCode ON Consumo (AuthCode);

-- @script ConsumoImagen
-- Signatures (Tipo 1) and photos (Tipo 2) of consumptions, by their authorisation number.
CREATE TABLE IF NOT EXISTS ConsumoImagen (
    Tipo INTEGER DEFAULT 0,
    AutorizacionID INTEGER DEFAULT 0,
    Imagen BLOB,
    ClienteID INTEGER DEFAULT 0,
    VehiculoID INTEGER DEFAULT 0,
    Ruta VARCHAR(255) DEFAULT ''
);
CREATE INDEX IF NOT EXISTS ConsumoImagen_Autorizacion ON ConsumoImagen (AutorizacionID, Tipo);
-- Whether a path is taken is asked under the writer at every image stored: without this index the
-- question reads every stored image's bytes, since Ruta comes after Imagen in each row.
CREATE INDEX IF NOT EXISTS ConsumoImagen_Ruta ON ConsumoImagen (Ruta);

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
-- Coupons: Status "A" active, "C" consumed or expired, "I" cancelled with its batch, "X"
-- cancelled; the Consumo columns describe the load that used the coupon. The Emision columns,
-- Secuencia, FacturaID and DetalleCuponID belong to the coupons that invoices create.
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
-- Receivable movements: charges (Cargo) and credits (Abono) of a customer.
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

-- @script Customer sums
-- A customer's unbilled consumptions and movements, read by customer from their index alone,
-- without a table page per row: the invoicing of a customer's loads, the filling of SaldoCliente
-- (below) by the upgrade, and on SQLite a kept sum that comes to zero, which the credit query sums
-- again from the rows (ValidarTarSaldoEjercicio). A customer with many vehicles has tens of
-- thousands of unbilled rows by month end.
-- @dialect sqlite
CREATE INDEX IF NOT EXISTS Consumo_PendienteImporte ON Consumo (ClienteID, Facturado, Importe);
CREATE INDEX IF NOT EXISTS Movimiento_ClienteSaldo ON Movimiento (ClienteID, Cargo, Abono);
-- @dialect postgresql
CREATE INDEX IF NOT EXISTS Consumo_PendienteImporte ON Consumo (ClienteID, Facturado) INCLUDE (Importe);
CREATE INDEX IF NOT EXISTS Movimiento_ClienteSaldo ON Movimiento (ClienteID) INCLUDE (Cargo, Abono);
-- An index entry answers alone only while its table page is marked all-visible, which a page of
-- new rows is once a vacuum has passed over it; until then the sum reads that page too. By default
-- inserts bring a vacuum only after a fifth of the table's size (200,000 rows of a million), so the
-- day's loads would stay unmarked all day: these tables are vacuumed after every 1,000 inserts, at
-- autovacuum's next visit. Such a vacuum reads the unmarked pages alone.
ALTER TABLE Consumo SET (autovacuum_vacuum_insert_threshold = 1000, autovacuum_vacuum_insert_scale_factor = 0);
ALTER TABLE Movimiento SET (autovacuum_vacuum_insert_threshold = 1000, autovacuum_vacuum_insert_scale_factor = 0);

-- @script SaldoCliente
-- The sums of each customer's rows that its available credit reads (CreditoDisponibleCliente and
-- ValidarTarSaldoEjercicio, authorization.sql), kept by the database itself: triggers on Consumo,
-- Cupon and Movimiento move them in the writer's transaction, whoever the writer is (the server's
-- statements, callers' SQL text). The start makes those triggers from one table of the three sums
-- below (src/platform/data/kept_sums_triggers.cpp). One row per ClienteID that had a summed row,
-- whether or not the customer exists; a sum whose rows are all gone stays at zero. On PostgreSQL
-- every customer also has its row, empty until its rows move it, from the statement that makes it
-- or gives it its ClienteID: a transaction can lock it ahead of its writes.
--   Consumos     unbilled consumptions: Importe of the rows with Facturado = 0
--   Cupones      active coupons: Importe of the rows with Status = 'A'
--   Movimientos  receivable movements: Cargo - Abono of the rows where neither is NULL
-- Beside each sum, its number of rows (...Filas: the amounts that are not NULL), so that a
-- customer without rows reads 0 as before, not a sum of nothing; and the sum of the amounts'
-- magnitudes (...Magnitud: of Cargo and Abono for a movement), which bounds how far a REAL sum of
-- the rows may stray from the exact one (the credit query on SQLite). Only the triggers write the
-- table: callers' SQL text may read it, never write it.
-- On SQLite the sums are kept in ten-thousandths, whole numbers: the amounts are REAL, and a
-- running REAL sum drifts under additions and subtractions. Each row adds its stored amount times
-- 10,000, rounded to a whole number; the rounding triggers rewrite an amount after it is written,
-- which moves the sums again by the difference, so they end the same whatever order the triggers
-- run in. A row counts under a ClienteID that is a whole number, as the customer's key is.
-- @dialect sqlite
CREATE TABLE IF NOT EXISTS SaldoCliente (
    ClienteID INTEGER NOT NULL PRIMARY KEY,
    Consumos INTEGER NOT NULL DEFAULT 0,
    ConsumosFilas INTEGER NOT NULL DEFAULT 0,
    ConsumosMagnitud INTEGER NOT NULL DEFAULT 0,
    Cupones INTEGER NOT NULL DEFAULT 0,
    CuponesFilas INTEGER NOT NULL DEFAULT 0,
    CuponesMagnitud INTEGER NOT NULL DEFAULT 0,
    Movimientos INTEGER NOT NULL DEFAULT 0,
    MovimientosFilas INTEGER NOT NULL DEFAULT 0,
    MovimientosMagnitud INTEGER NOT NULL DEFAULT 0
);
-- @dialect postgresql
CREATE TABLE IF NOT EXISTS SaldoCliente (
    ClienteID INTEGER NOT NULL PRIMARY KEY,
    Consumos NUMERIC NOT NULL DEFAULT 0,
    ConsumosFilas INTEGER NOT NULL DEFAULT 0,
    ConsumosMagnitud NUMERIC NOT NULL DEFAULT 0,
    Cupones NUMERIC NOT NULL DEFAULT 0,
    CuponesFilas INTEGER NOT NULL DEFAULT 0,
    CuponesMagnitud NUMERIC NOT NULL DEFAULT 0,
    Movimientos NUMERIC NOT NULL DEFAULT 0,
    MovimientosFilas INTEGER NOT NULL DEFAULT 0,
    MovimientosMagnitud NUMERIC NOT NULL DEFAULT 0
);
-- Adds what a statement changed (rows of SaldoCliente holding differences) to the kept rows, one
-- row per customer in ClienteID order: statements that move many customers lock their rows in one
-- order. A customer whose sums the statement left as they were is not written. It runs with the
-- rights of whoever calls it: the sums' trigger functions, as their owner; a caller's SQL text that
-- calls it cannot write the table.
CREATE OR REPLACE FUNCTION SaldoCliente_suma(cambios SaldoCliente[]) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
    INSERT INTO SaldoCliente AS s
    SELECT c.ClienteID, SUM(c.Consumos), SUM(c.ConsumosFilas), SUM(c.ConsumosMagnitud), SUM(c.Cupones),
           SUM(c.CuponesFilas), SUM(c.CuponesMagnitud), SUM(c.Movimientos), SUM(c.MovimientosFilas),
           SUM(c.MovimientosMagnitud)
    FROM unnest(cambios) AS c
    GROUP BY c.ClienteID
    HAVING SUM(c.Consumos) <> 0 OR SUM(c.ConsumosFilas) <> 0 OR SUM(c.ConsumosMagnitud) <> 0
        OR SUM(c.Cupones) <> 0 OR SUM(c.CuponesFilas) <> 0 OR SUM(c.CuponesMagnitud) <> 0
        OR SUM(c.Movimientos) <> 0 OR SUM(c.MovimientosFilas) <> 0 OR SUM(c.MovimientosMagnitud) <> 0
    ORDER BY c.ClienteID
    ON CONFLICT (ClienteID) DO UPDATE
    SET Consumos = s.Consumos + EXCLUDED.Consumos, ConsumosFilas = s.ConsumosFilas + EXCLUDED.ConsumosFilas,
        ConsumosMagnitud = s.ConsumosMagnitud + EXCLUDED.ConsumosMagnitud,
        Cupones = s.Cupones + EXCLUDED.Cupones, CuponesFilas = s.CuponesFilas + EXCLUDED.CuponesFilas,
        CuponesMagnitud = s.CuponesMagnitud + EXCLUDED.CuponesMagnitud,
        Movimientos = s.Movimientos + EXCLUDED.Movimientos,
        MovimientosFilas = s.MovimientosFilas + EXCLUDED.MovimientosFilas,
        MovimientosMagnitud = s.MovimientosMagnitud + EXCLUDED.MovimientosMagnitud;
END
$$;

-- @script SaldoDocumento
-- Balance lines of documents: a charge line (Abono 0) and the payments against it share the
-- SaldoDocumentoID, so it is no key.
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
-- Payment receipts.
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
-- Cancelled receipts.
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
-- Changes made in the catalogue screens.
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
-- Business events; OpcionID is the kind (1 to 7).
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
-- Audited changes of consumptions: the serialised images before and after, with their SHA-1.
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
-- Runs of the coupon expiry: ID is the run, Aux1 the customer, Aux2 the movement, Aux3 the total.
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
-- Users of the administrative clients; Tarjeta is the key card of a station user.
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
-- Options granted to one user.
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
-- Options granted to the users of a group.
CREATE TABLE IF NOT EXISTS GrupoAcceso (
    GrupoID INTEGER DEFAULT 0,
    OpcionID INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS GrupoAcceso_Grupo ON GrupoAcceso (GrupoID);
