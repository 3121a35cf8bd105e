-- The report definitions as the administrative clients edit them, through the generic data
-- operations: GetData reads "dbo Reporte" and UpdateData applies the clients' changes through
-- the three commands. They find a row by its key only (Nombre): a parameter named "Old_<field>"
-- takes the value the client read, any other the value it sends.
--
-- The fields are named in quotes so that both databases give them with these letter cases.

-- @dataset dbo Reporte
SELECT Nombre AS "Nombre", SQL1 AS "SQL1", SQL2 AS "SQL2", Template AS "Template",
       CampoJoin AS "CampoJoin"
FROM Reporte

-- @command Insert_dbo Reporte
INSERT INTO Reporte (Nombre, SQL1, SQL2, Template, CampoJoin)
VALUES (:Nombre, :SQL1, :SQL2, :Template, :CampoJoin)

-- @command Update_dbo Reporte
UPDATE Reporte
SET Nombre = :Nombre, SQL1 = :SQL1, SQL2 = :SQL2, Template = :Template, CampoJoin = :CampoJoin
WHERE Nombre = :Old_Nombre

-- @command Delete_dbo Reporte
DELETE FROM Reporte WHERE Nombre = :Old_Nombre
