-- The upgrade steps: what brings a database made by an earlier build to the current tables
-- beyond what the start adds by itself (the missing tables, indexes and columns, see
-- src/platform/data/schema_upgrade.hpp). Step n takes a database of schema version n - 1 to
-- version n; each runs once, in a transaction of its own, after the missing columns were added.
--
-- To change a column's type, rename a column or move data: change the table's CREATE TABLE, then
-- add the next step at the end of this file ("-- @upgrade <n>", a section per dialect where the
-- SQL differs). A database from before versions were recorded starts at version 0 whatever build
-- made it, so a step must hold for the table in its old form and in its current form alike.
-- SQLite cannot change a column's type: make the table again and copy its rows. Such a step lists
-- the table's columns of its day; the columns added to the table later come back after it (empty,
-- with their defaults), as do the indexes that the start-up scripts make.
-- tests/server/schema_upgrade_test.cpp checks that a database of every recorded version, and an
-- earlier build's from before versions, comes out equal to a fresh one. A database of version n is
-- made with the tables and steps of that version's first build, kept in
-- tests/data/schema_versions/version-<n>.sql: a new step comes with the file of its version (the
-- @script and @upgrade sections of schema/*.sql, in name order, once the step is in).

-- @upgrade 1
-- FacturaElectronica: Vigencia became a yes/no flag (it was a date), NoAprobacion the approval
-- number as the client gives it (a number before) and FechaAprobacion a date (a number before).
-- Nothing wrote the table while it had the old types, so no value needs converting.
-- @dialect sqlite
CREATE TABLE FacturaElectronica_upgrade (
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
INSERT INTO FacturaElectronica_upgrade
SELECT FacturaElectronicaID, FacturaID, CadenaOriginal, SelloDigital, Vigencia, Enviado, NoCertificado,
       NoAprobacion, FechaAprobacion
FROM FacturaElectronica;
DROP TABLE FacturaElectronica;
ALTER TABLE FacturaElectronica_upgrade RENAME TO FacturaElectronica;
CREATE UNIQUE INDEX IF NOT EXISTS FacturaElectronica_Factura ON FacturaElectronica (FacturaID);
-- @dialect postgresql
DO $$
DECLARE
    vigencia text;
    aprobacion text;
    fecha text;
BEGIN
    SELECT data_type INTO vigencia FROM information_schema.columns
    WHERE table_schema = current_schema() AND table_name = 'facturaelectronica' AND column_name = 'vigencia';
    SELECT data_type INTO aprobacion FROM information_schema.columns
    WHERE table_schema = current_schema() AND table_name = 'facturaelectronica' AND column_name = 'noaprobacion';
    SELECT data_type INTO fecha FROM information_schema.columns
    WHERE table_schema = current_schema() AND table_name = 'facturaelectronica' AND column_name = 'fechaaprobacion';
    IF vigencia <> 'integer' THEN
        ALTER TABLE FacturaElectronica ALTER COLUMN Vigencia TYPE INTEGER USING NULL,
                                       ALTER COLUMN Vigencia SET DEFAULT 0;
    END IF;
    IF aprobacion <> 'character varying' THEN
        ALTER TABLE FacturaElectronica ALTER COLUMN NoAprobacion DROP DEFAULT,
                                       ALTER COLUMN NoAprobacion TYPE VARCHAR(50) USING CAST(NoAprobacion AS VARCHAR(50)),
                                       ALTER COLUMN NoAprobacion SET DEFAULT '';
    END IF;
    IF fecha <> 'timestamp without time zone' THEN
        ALTER TABLE FacturaElectronica ALTER COLUMN FechaAprobacion DROP DEFAULT,
                                       ALTER COLUMN FechaAprobacion TYPE TIMESTAMP USING NULL;
    END IF;
END
$$;

-- @upgrade 2
-- Factura: Tickets lists every load an invoice bills, so it became unbounded text (it was
-- VARCHAR(255)); TAR holds any integer key (VARCHAR(11), it was VARCHAR(10)); UUID and
-- NoCertificadoSAT have no default, since an invoice that has no stamp keeps its stamp columns
-- NULL and the administrative clients look for it with "IS NULL". The rows the earlier build
-- wrote without a stamp carry '' there, which becomes NULL.
-- @dialect sqlite
CREATE TABLE Factura_upgrade (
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
    TimbrandoDesde TIMESTAMP
);
INSERT INTO Factura_upgrade
SELECT FacturaID, Serie, Folio, Fecha, FechaVencimiento, FechaImpresion, Ejercicio, Periodo, Subtotal, Impuesto,
       Total, Saldo, Tickets, ClienteID, UsuarioID, MovimientoID, IVA, SerieID, RazonSocialID, Cancelada, Status,
       FormaPagoID, MetodoPagoID, FacturaTipo, Version, TipoCambio, MonedaID, NumCtaPago, Comentarios, EstacionID,
       XML, CadenaOriginal, SelloDigital, FechaFacturaElectronica, NoCertificado, FechaAprobacion, NoAprobacion,
       SelloSAT, NoCertificadoSAT, SelloCFD, FechaTimbrado, UUID, CadenaTimbre, TAR, AcuseCancelacion,
       FechaCancelacion, TimbrandoDesde
FROM Factura;
DROP TABLE Factura;
ALTER TABLE Factura_upgrade RENAME TO Factura;
CREATE INDEX IF NOT EXISTS Factura_Cliente ON Factura (ClienteID, FacturaID);
CREATE INDEX IF NOT EXISTS Factura_SerieFolio ON Factura (SerieID, Folio);
CREATE INDEX IF NOT EXISTS Factura_EmisorFolio ON Factura (RazonSocialID, Folio);
UPDATE Factura SET UUID = NULLIF(UUID, ''), NoCertificadoSAT = NULLIF(NoCertificadoSAT, '')
WHERE COALESCE(SelloSAT, '') = '';
-- @dialect postgresql
-- Each change holds for the current column as well: giving a column the type it has, or dropping
-- a default that it lacks, changes nothing.
ALTER TABLE Factura ALTER COLUMN Tickets DROP DEFAULT,
                    ALTER COLUMN Tickets TYPE TEXT,
                    ALTER COLUMN Tickets SET DEFAULT '',
                    ALTER COLUMN TAR DROP DEFAULT,
                    ALTER COLUMN TAR TYPE VARCHAR(11),
                    ALTER COLUMN TAR SET DEFAULT '',
                    ALTER COLUMN UUID DROP DEFAULT,
                    ALTER COLUMN NoCertificadoSAT DROP DEFAULT;
UPDATE Factura SET UUID = NULLIF(UUID, ''), NoCertificadoSAT = NULLIF(NoCertificadoSAT, '')
WHERE COALESCE(SelloSAT, '') = '';

-- @upgrade 3
-- The customer's sums read covering indexes (Consumo_PendienteImporte, Movimiento_ClienteSaldo,
-- made by the start like every index); the indexes they replace lead with the same columns and
-- would only cost every write.
DROP INDEX IF EXISTS Consumo_Pendiente;
DROP INDEX IF EXISTS Movimiento_Cliente;

-- @upgrade 4
-- SaldoCliente, made by the start with the triggers that keep it, filled with the sums of the rows
-- the database holds (made anew, should a writer have moved it since the start made it).
-- @dialect sqlite
DELETE FROM SaldoCliente;
INSERT INTO SaldoCliente (ClienteID, Consumos, ConsumosFilas, ConsumosMagnitud, Cupones, CuponesFilas,
                          CuponesMagnitud, Movimientos, MovimientosFilas, MovimientosMagnitud)
SELECT ClienteID, SUM(Consumos), SUM(ConsumosFilas), SUM(ConsumosMagnitud), SUM(Cupones), SUM(CuponesFilas),
       SUM(CuponesMagnitud), SUM(Movimientos), SUM(MovimientosFilas), SUM(MovimientosMagnitud)
FROM (SELECT ClienteID, CAST(ROUND(Importe * 10000) AS INTEGER) AS Consumos, 1 AS ConsumosFilas,
             ABS(CAST(ROUND(Importe * 10000) AS INTEGER)) AS ConsumosMagnitud, 0 AS Cupones, 0 AS CuponesFilas,
             0 AS CuponesMagnitud, 0 AS Movimientos, 0 AS MovimientosFilas, 0 AS MovimientosMagnitud
      FROM Consumo WHERE typeof(ClienteID) = 'integer' AND Facturado = 0 AND Importe IS NOT NULL
      UNION ALL
      SELECT ClienteID, 0, 0, 0, CAST(ROUND(Importe * 10000) AS INTEGER), 1, ABS(CAST(ROUND(Importe * 10000) AS INTEGER)),
             0, 0, 0
      FROM Cupon WHERE typeof(ClienteID) = 'integer' AND Status = 'A' AND Importe IS NOT NULL
      UNION ALL
      SELECT ClienteID, 0, 0, 0, 0, 0, 0,
             CAST(ROUND(Cargo * 10000) AS INTEGER) - CAST(ROUND(Abono * 10000) AS INTEGER), 1,
             ABS(CAST(ROUND(Cargo * 10000) AS INTEGER)) + ABS(CAST(ROUND(Abono * 10000) AS INTEGER))
      FROM Movimiento WHERE typeof(ClienteID) = 'integer' AND Cargo IS NOT NULL AND Abono IS NOT NULL) AS Filas
GROUP BY ClienteID;
-- @dialect postgresql
-- The summed tables take no write until the step commits.
LOCK TABLE Consumo, Cupon, Movimiento IN SHARE MODE;
DELETE FROM SaldoCliente;
INSERT INTO SaldoCliente (ClienteID, Consumos, ConsumosFilas, ConsumosMagnitud, Cupones, CuponesFilas,
                          CuponesMagnitud, Movimientos, MovimientosFilas, MovimientosMagnitud)
SELECT ClienteID, SUM(Consumos), SUM(ConsumosFilas), SUM(ConsumosMagnitud), SUM(Cupones), SUM(CuponesFilas),
       SUM(CuponesMagnitud), SUM(Movimientos), SUM(MovimientosFilas), SUM(MovimientosMagnitud)
FROM (SELECT ClienteID, Importe AS Consumos, 1 AS ConsumosFilas, ABS(Importe) AS ConsumosMagnitud, 0 AS Cupones,
             0 AS CuponesFilas, 0 AS CuponesMagnitud, 0 AS Movimientos, 0 AS MovimientosFilas,
             0 AS MovimientosMagnitud
      FROM Consumo WHERE ClienteID IS NOT NULL AND Facturado = 0 AND Importe IS NOT NULL
      UNION ALL
      SELECT ClienteID, 0, 0, 0, Importe, 1, ABS(Importe), 0, 0, 0
      FROM Cupon WHERE ClienteID IS NOT NULL AND Status = 'A' AND Importe IS NOT NULL
      UNION ALL
      SELECT ClienteID, 0, 0, 0, 0, 0, 0, Cargo - Abono, 1, ABS(Cargo) + ABS(Abono)
      FROM Movimiento WHERE ClienteID IS NOT NULL AND Cargo IS NOT NULL AND Abono IS NOT NULL) AS Filas
GROUP BY ClienteID
ORDER BY ClienteID;
