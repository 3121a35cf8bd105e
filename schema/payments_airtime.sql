-- Airtime top-ups (TiempoAire): the row of each attempt that passed the credit check, the credit
-- bought by each airtime group and the group's remaining credit.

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
    Accepted INTEGER,
    Desconocido INTEGER DEFAULT 0
);

-- @script tiempoairesaldo
-- The airtime credit each group bought (one row per purchase).
CREATE TABLE IF NOT EXISTS tiempoairesaldo (
    TiempoAireSaldoID INTEGER NOT NULL PRIMARY KEY,
    TiempoAireGrupoID INTEGER NOT NULL,
    Fecha TIMESTAMP,
    Abono DECIMAL_REAL
);
CREATE INDEX IF NOT EXISTS tiempoairesaldo_Grupo ON tiempoairesaldo (TiempoAireGrupoID);

-- @script Consumo airtime index
-- The airtime customer's consumptions by station, for the group's credit.
CREATE INDEX IF NOT EXISTS Consumo_TiempoAire ON Consumo (EstacionID) WHERE ClienteID = 4;

-- @dataset EstacionTiempoAireGrupo
SELECT TiempoAireGrupoID FROM Estacion WHERE EstacionID = :EstacionID

-- @dataset spSaldoTiempoAire
-- The group's credit bought less the airtime customer's (4) consumptions at its stations and the
-- top-ups of its stations whose outcome nobody knows yet (they may have been sold).
SELECT ROUND(CAST(
         COALESCE((SELECT SUM(s.Abono) FROM tiempoairesaldo s
                   WHERE s.TiempoAireGrupoID = (SELECT e.TiempoAireGrupoID FROM Estacion e
                                                WHERE e.EstacionID = :EstacionID)), 0)
       - COALESCE((SELECT SUM(c.Importe) FROM Consumo c
                   JOIN Estacion g ON g.EstacionID = c.EstacionID
                   WHERE c.ClienteID = 4
                     AND g.TiempoAireGrupoID = (SELECT e.TiempoAireGrupoID FROM Estacion e
                                                WHERE e.EstacionID = :EstacionID)), 0)
       - COALESCE((SELECT SUM(t.Importe) FROM TiempoAire t
                   JOIN Estacion g ON g.EstacionID = t.EstacionID
                   WHERE t.Desconocido = 1
                     AND g.TiempoAireGrupoID = (SELECT e.TiempoAireGrupoID FROM Estacion e
                                                WHERE e.EstacionID = :EstacionID)), 0)
       AS NUMERIC), 2) AS Saldo

-- @command Insert_dbo TiempoAire
INSERT INTO TiempoAire (TiempoAireID, Fecha, Telefono, Importe, ProveedorID, CajaID, EstacionID, BombaID, TimeStampID,
                        TransID, Trans, LLave, Accepted, Desconocido)
VALUES (:TiempoAireID, :Fecha, :Telefono, :Importe, :ProveedorID, :CajaID, :EstacionID, :BombaID, :TimeStampID,
        :TransID, :Trans, :LLave, :Accepted, :Desconocido)

-- @command Update_dbo TiempoAire
-- The service's answer on the top-up written ahead (Desconocido 1 until then; it stays 1 when no
-- whole answer came back).
UPDATE TiempoAire SET TransID = :TransID, Trans = :Trans, Accepted = :Accepted, Desconocido = :Desconocido
WHERE TiempoAireID = :TiempoAireID

-- @dataset TiempoAireDesconocida
-- The station's top-ups of this amount to this telephone whose outcome nobody knows yet
-- (Desconocido 1 until a person settles them with the airtime service).
SELECT COUNT(*) AS Total FROM TiempoAire
WHERE EstacionID = :EstacionID AND Telefono = :Telefono AND Importe = :Importe AND Desconocido = 1
