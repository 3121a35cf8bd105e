-- The network (RED) operations: the pending card authorisations of a pump, an authorisation with
-- the names its ticket shows, the consumption just recorded by its ticket, and the vehicles of
-- the network customer.

-- @dataset spREDAutorizaciones
-- The card authorisations of a pump, newest first; one second may hold several, newest key first.
SELECT Autorizacion.AutorizacionID, Autorizacion.Fecha, Autorizacion.Importe, Autorizacion.Cantidad,
       Autorizacion.ImporteCantidad, Autorizacion.PosicionCarga, Autorizacion.Referencia, Autorizacion.EstacionID,
       Autorizacion.VehiculoID, Autorizacion.ClienteID, Autorizacion.GasolineroID, Autorizacion.Tipo,
       Autorizacion.Odometro, Cliente.Nombre, Vehiculo.ProductoAutorizado
FROM Autorizacion
JOIN Cliente ON Cliente.ClienteID = Autorizacion.ClienteID
JOIN Vehiculo ON Vehiculo.VehiculoID = Autorizacion.VehiculoID
WHERE Autorizacion.EstacionID = :EstacionID AND Autorizacion.PosicionCarga = :BombaID AND Autorizacion.Tipo = 1
ORDER BY Autorizacion.Fecha DESC, Autorizacion.AutorizacionID DESC

-- @dataset spAutorizacion
SELECT Autorizacion.AutorizacionID, Autorizacion.Fecha, Autorizacion.Importe, Autorizacion.Cantidad,
       Autorizacion.ImporteCantidad, Autorizacion.PosicionCarga, Autorizacion.Referencia, Autorizacion.EstacionID,
       Autorizacion.VehiculoID, Autorizacion.ClienteID, Autorizacion.GasolineroID, Autorizacion.Tipo,
       Autorizacion.Odometro, Cliente.Nombre, Vehiculo.Identificacion, Vehiculo.Nombre AS VehiculoNombre
FROM Autorizacion
LEFT JOIN Cliente ON Cliente.ClienteID = Autorizacion.ClienteID
LEFT JOIN Vehiculo ON Vehiculo.VehiculoID = Autorizacion.VehiculoID
WHERE Autorizacion.AutorizacionID = :AutorizacionID

-- @dataset spBuscaAuthConsumo
-- A station may send one ticket twice; the newest row is the one just stored.
SELECT ConsumoID FROM Consumo
WHERE Serie = :Serie AND SecuenciaVenta = :SecuenciaVenta AND EstacionID = :EstacionID
ORDER BY ConsumoID DESC
LIMIT 1

-- @dataset BuscaVehiculo
SELECT Vehiculo.VehiculoID, Vehiculo.Nombre, Vehiculo.ClienteID, Vehiculo.GasolineroID, Vehiculo.Identificacion,
       Cliente.FormaCompraID, Vehiculo.Estatus, Vehiculo.NumeroEconomico
FROM Vehiculo JOIN Cliente ON Cliente.ClienteID = Vehiculo.ClienteID
WHERE Vehiculo.ClienteID = :ClienteID
ORDER BY Vehiculo.VehiculoID
