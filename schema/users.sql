-- Users of the administrative clients and the options they may use.

-- @dataset spValidaUsuario
-- The users of a sign-in name; the password is checked by the server (Usuario.Clave holds its
-- salted hash, or clear text until the user first signs in).
SELECT UsuarioID, Nombre, Clave FROM Usuario WHERE Usuario = :Usuario ORDER BY UsuarioID

-- @dataset spClavesUsuarios
-- Every stored password, for the start-up pass that hashes those still kept as clear text.
SELECT UsuarioID, Clave FROM Usuario WHERE Clave IS NOT NULL ORDER BY UsuarioID

-- @command spGuardaClave
-- Replaces a clear-text password by its hash, unless it was changed in the meantime. The value
-- read is bound without its trailing blanks, which older rows may still have.
UPDATE Usuario SET Clave = :Clave WHERE UsuarioID = :UsuarioID AND RTRIM(Clave) = :ClaveAnterior

-- @dataset spAccesos
-- The user's own options and those of the groups it belongs to, each once.
SELECT DISTINCT Opcion.OpcionID, Opcion.Descripcion
FROM Opcion
WHERE Opcion.OpcionID IN (SELECT OpcionID FROM Acceso WHERE UsuarioID = :UsuarioID)
   OR Opcion.OpcionID IN (SELECT GrupoAcceso.OpcionID FROM GrupoAcceso
                          JOIN GrupoUsuario ON GrupoUsuario.GrupoID = GrupoAcceso.GrupoID
                          WHERE GrupoUsuario.UsuarioID = :UsuarioID)
ORDER BY Opcion.OpcionID

-- @command AccesosEliminar
DELETE FROM Acceso WHERE UsuarioID = :UsuarioID

-- @command AccesosInsertar
INSERT INTO Acceso (OpcionID, UsuarioID) VALUES (:OpcionID, :UsuarioID)
