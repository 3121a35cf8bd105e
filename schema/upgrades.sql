-- The upgrade steps: what brings a database made by an earlier build to the current tables
-- beyond what the start adds by itself (the missing tables, indexes and columns, see
-- src/platform/data/schema_upgrade.hpp). Step n takes a database of schema version n - 1 to
-- version n; each runs once, in a transaction of its own, after the missing columns were added.
--
-- To change a column's type, rename a column or move data: change the table's CREATE TABLE, then
-- add the next step at the end of this file ("-- @upgrade <n>", a section per dialect where the
-- SQL differs). A database from before versions were recorded starts at version 0 whatever build
-- made it, so a step must hold for the table in its old form and in its current form alike.
-- SQLite cannot change a column's type: make the table again and copy its rows.
-- tests/schema/schema_upgrade_test.cpp checks that an earlier build's database comes out equal to
-- a fresh one.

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
