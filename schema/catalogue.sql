-- The catalogue: references (cards and tags) of vehicles, vehicles, customers, the price list and
-- the users that hold key cards.

-- @dataset ReferenciaTarjeta
SELECT DISTINCT Vehiculo.DigitoSeguridad, Cliente.FormaCompraID
FROM Vehiculo JOIN Cliente ON Cliente.ClienteID = Vehiculo.ClienteID
WHERE Vehiculo.VehiculoID = :VehiculoID

-- @dataset DatosVehiculo
-- A vehicle found by its number or by the text of one of its references; the vehicle's own rows
-- come first.
SELECT Cliente.ClienteID, Cliente.Nombre AS ClienteNombre, Vehiculo.VehiculoID, Referencia.Referencia,
       Vehiculo.Nombre AS VehiculoNombre, Vehiculo.Identificacion AS VehiculoIdentificacion,
       Vehiculo.Departamento AS VehiculoDepartamento,
       Vehiculo.LimiteLTDia, Vehiculo.LimiteLTSemana, Vehiculo.LimiteLTMes,
       Vehiculo.LimiteMNDia, Vehiculo.LimiteMNSemana, Vehiculo.LimiteMNMes,
       Vehiculo.ActualLTDia, Vehiculo.ActualLTSemana, Vehiculo.ActualLTMes,
       Vehiculo.ActualMNDia, Vehiculo.ActualMNSemana, Vehiculo.ActualMNMes,
       COALESCE(Vehiculo.Odometro, 0) AS Odometro, Vehiculo.RangoOdometro
FROM Cliente
JOIN Vehiculo ON Vehiculo.ClienteID = Cliente.ClienteID
JOIN Referencia ON Referencia.VehiculoID = Vehiculo.VehiculoID
WHERE Vehiculo.VehiculoID = :VehiculoID OR Referencia.Referencia = :Referencia
ORDER BY CASE WHEN Vehiculo.VehiculoID = :VehiculoID THEN 0 ELSE 1 END, Vehiculo.VehiculoID,
         Referencia.TipoReferenciaID, Referencia.Referencia

-- @dataset spKilometrajeAnterior
-- The vehicle's latest consumption by the server's time of recording.
SELECT SecuenciaVenta, EstacionID, FechaCarga, FechaServidor, ConsumoID, Kilometraje
FROM Consumo WHERE VehiculoID = :VehiculoID
ORDER BY FechaServidor DESC, ConsumoID DESC
LIMIT 1

-- @dataset spAroVehiculo
-- The ring (tag holder) of the vehicle that a reference belongs to.
SELECT Vehiculo.ARO
FROM Referencia JOIN Vehiculo ON Vehiculo.VehiculoID = Referencia.VehiculoID
WHERE Referencia.Referencia = :Referencia
ORDER BY Vehiculo.VehiculoID

-- @dataset DatosCliente
SELECT ClienteID, Nombre, RazonSocial, Domicilio, Grupo, Colonia, CodigoPostal, Ciudad, Telefono, RFC,
       CuentaContable, PlazoPago, Estatus, FechaIngreso, NIP, FechaBaja, LimiteCredito, Deposito,
       CambioCredito, CambioCreditoAnterior, UltimoPago, ClienteNuevo, FormaPagoID, TarjetaID, NumCtaPago,
       CuponFeria
FROM Cliente WHERE ClienteID = :ClienteID

-- @dataset spDatosClienteOtros
SELECT Cliente.ClienteID, Vehiculo.VehiculoID, Cliente.Nombre, Vehiculo.Identificacion
FROM Referencia
JOIN Vehiculo ON Vehiculo.VehiculoID = Referencia.VehiculoID
JOIN Cliente ON Cliente.ClienteID = Vehiculo.ClienteID
WHERE Referencia.Referencia = :Tarjeta
ORDER BY Vehiculo.VehiculoID

-- @dataset dbo Producto
SELECT ProductoID, Descripcion, Precio, PorcentajeImpuesto, IEPS, IEPSEstimulo FROM Producto ORDER BY ProductoID

-- @dataset spTarjetasLLave
SELECT UsuarioID, Nombre, Activo, Tarjeta, EstacionID
FROM Usuario WHERE COALESCE(Tarjeta, '') <> ''
ORDER BY UsuarioID

-- Writes of the catalogue: references, classifications, the products a vehicle may load and the
-- price list.

-- @command Insert_dbo Referencia
INSERT INTO Referencia (VehiculoID, TipoReferenciaID, Referencia) VALUES (:VehiculoID, :TipoReferenciaID, :Referencia)

-- @command Delete_dbo Referencia
DELETE FROM Referencia WHERE VehiculoID = :VehiculoID AND TipoReferenciaID = :TipoReferenciaID

-- @dataset NoReferenciasXVehiculo
-- The vehicle's manual references (types above 3) and the references with the text on any vehicle.
SELECT (SELECT COUNT(*) FROM Referencia WHERE VehiculoID = :VehiculoID AND TipoReferenciaID > 3) AS ReferenciaManual,
       (SELECT COUNT(*) FROM Referencia WHERE Referencia = :Referencia) AS Existe

-- @dataset BloqueaReferencia
-- Taken first by the transaction that adds a manual reference, so that two calls adding one
-- text check and insert one after the other. The text is compared ignoring letter case, as the
-- column compares it. On SQLite the transaction itself holds the write lock from its start.
-- @dialect sqlite
SELECT CAST(:Referencia AS TEXT) AS Referencia
-- @dialect postgresql
SELECT CAST(:Referencia AS text) AS Referencia
FROM (SELECT pg_advisory_xact_lock(hashtext(lower(CAST(:Referencia AS text))))) AS espera

-- @command spClasificacionCliente
UPDATE Vehiculo SET Clasificacion = :Clasificacion WHERE ClienteID = :ClienteID

-- @command spClasificacionVehiculo
UPDATE Vehiculo SET Clasificacion = :Clasificacion WHERE VehiculoID = :VehiculoID

-- @command Insert_dbo VehiculoProducto
INSERT INTO VehiculoProducto (ProductoID, VehiculoID) VALUES (:ProductoID, :VehiculoID)

-- @command Delete_dbo VehiculoProducto
DELETE FROM VehiculoProducto WHERE ProductoID = :ProductoID AND VehiculoID = :VehiculoID

-- @command spUpdatePrecioProducto
UPDATE Producto SET Precio = :Precio, IEPS = :IEPS WHERE ProductoID = :ProductoID
