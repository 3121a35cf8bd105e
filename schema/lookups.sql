-- Product, station and server lookups.

-- @dataset spDatosProducto
SELECT ProductoID, Descripcion, Precio FROM Producto WHERE ProductoID = :ID

-- @dataset spPrecioProducto
SELECT Precio FROM Producto WHERE ProductoID = :ProductoID

-- @dataset spNombreProducto
SELECT Descripcion FROM Producto WHERE ProductoID = :ProductoID

-- @dataset spIEPS
SELECT IEPS, IEPSEstimulo FROM Producto WHERE ProductoID = :ProductoID

-- @dataset spIVAEstacion
SELECT IVA FROM Estacion WHERE EstacionID = :EstacionID

-- @dataset dbo Gasolinero
-- The station owner's rows, the first one (lowest key) being the one the server names.
SELECT GasolineroID, Nombre, Domicilio, RFC, IVA FROM Gasolinero ORDER BY GasolineroID
