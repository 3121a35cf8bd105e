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

-- @dataset spPreciosCombustibles
-- The catalogue prices of the three fuels in one row (NULL for a product that does not exist).
SELECT (SELECT Precio FROM Producto WHERE ProductoID = 1) AS Magna,
       (SELECT Precio FROM Producto WHERE ProductoID = 2) AS Premium,
       (SELECT Precio FROM Producto WHERE ProductoID = 3) AS Diesel

-- @dataset spImpuestosCarga
-- The taxes of a load in one row: the product's IEPS and the station's VAT (NULL for a key that
-- does not exist).
SELECT (SELECT IEPS FROM Producto WHERE ProductoID = :ProductoID) AS IEPS,
       (SELECT IVA FROM Estacion WHERE EstacionID = :EstacionID) AS IVA

-- @dataset dbo Gasolinero
-- The station owner's rows, the first one (lowest key) being the one the server names.
SELECT GasolineroID, Nombre, Domicilio, RFC, IVA FROM Gasolinero ORDER BY GasolineroID
