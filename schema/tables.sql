-- The tables of the server, created at start when they do not exist yet.
--
-- Text keys compare as the callers' data expects: ignoring letter case (and trailing blanks,
-- which the data layer removes from every text it binds). They are declared
-- "CITEXT COLLATE NOCASE": SQLite reads CITEXT as text and has the NOCASE collation built in;
-- PostgreSQL gets the citext type and a collation "nocase" that folds ASCII letters only, as
-- SQLite's does, so both databases find and order keys alike.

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
-- The named counters of the key generator: the next number of each (Campo, Serie).
CREATE TABLE IF NOT EXISTS Folio (
    Campo CITEXT COLLATE NOCASE NOT NULL,
    Serie CITEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Folio INTEGER NOT NULL,
    PRIMARY KEY (Campo, Serie)
);

-- @script Reporte
-- The report definitions of the administrative clients, by name: the two queries (SQL1, SQL2),
-- the layout (Template) and the field that joins the second query's rows to the first's.
CREATE TABLE IF NOT EXISTS Reporte (
    Nombre CITEXT COLLATE NOCASE NOT NULL PRIMARY KEY,
    SQL1 TEXT,
    SQL2 TEXT,
    Template TEXT,
    CampoJoin VARCHAR(30)
);
