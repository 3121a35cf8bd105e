-- The mobile-app service: a vehicle's data by its reference, the coupons reserved in a coupon
-- group, and the signatures and photos of recorded consumptions (ConsumoImagen). The customer's
-- credit and the card row come from the card operations' CreditoDisponibleCliente and
-- SaldoTarjeta (authorization.sql).

-- @dataset spBuscaReferenciaTarjeta
SELECT Referencia.Referencia, Vehiculo.VehiculoID, Vehiculo.ClienteID, Vehiculo.Nombre AS VehiculoNombre,
       Vehiculo.Identificacion AS VehiculoIdentificacion, Vehiculo.Departamento AS VehiculoDepartamento,
       Vehiculo.GasolineroID, Vehiculo.NIP, Vehiculo.Estatus AS VehiculoEstatus,
       Vehiculo.Lunes, Vehiculo.Martes, Vehiculo.Miercoles, Vehiculo.Jueves, Vehiculo.Viernes, Vehiculo.Sabado,
       Vehiculo.Domingo, Vehiculo.NumeroEconomico AS VehiculoNumeroEconomico, Vehiculo.ProductoAutorizado,
       Vehiculo.LimiteLTDia, Vehiculo.LimiteLTSemana, Vehiculo.LimiteLTMes,
       Vehiculo.LimiteMNDia, Vehiculo.LimiteMNSemana, Vehiculo.LimiteMNMes,
       Vehiculo.ActualLTDia, Vehiculo.ActualLTSemana, Vehiculo.ActualLTMes,
       Vehiculo.ActualMNDia, Vehiculo.ActualMNSemana, Vehiculo.ActualMNMes,
       COALESCE(Vehiculo.Odometro, 0) AS Odometro,
       Cliente.Nombre AS ClienteNombre, Cliente.RazonSocial AS ClienteRazonSocial, Cliente.RFC AS ClienteRFC,
       Cliente.Estatus AS ClienteEstatus, Cliente.FormaCompraID, FormaCompra.Nombre AS FormaCompra
FROM Referencia
JOIN Vehiculo ON Vehiculo.VehiculoID = Referencia.VehiculoID
JOIN Cliente ON Cliente.ClienteID = Vehiculo.ClienteID
LEFT JOIN FormaCompra ON FormaCompra.FormaCompraID = Cliente.FormaCompraID
WHERE Referencia.Referencia = :Referencia

-- @dataset spBuscaProducto
SELECT ProductoID, Descripcion, Precio FROM Producto WHERE ProductoID = :ProductoID

-- @dataset BuscaAutorizacionCupon
-- The sum of the group's coupon reservations (NULL without any).
SELECT SUM(Importe) AS Importe FROM Autorizacion WHERE ClienteID = :Grupo AND Tipo = 2

-- @dataset BuscaAutorizacionCuponLista
SELECT VehiculoID AS CuponID, Referencia, Importe FROM Autorizacion
WHERE ClienteID = :Grupo AND Tipo = 2
ORDER BY AutorizacionID

-- @dataset BuscaAutorizacionCuponDatosCliente
SELECT Cliente.ClienteID, Cliente.Nombre, Cliente.RazonSocial, Cliente.RFC, Cliente.GasolineroID
FROM Cupon JOIN Cliente ON Cliente.ClienteID = Cupon.ClienteID
WHERE Cupon.Barras = :Referencia
ORDER BY Cupon.CuponID

-- @dataset BuscaFirmaElectronica
-- The consumptions recorded under an authorisation number.
SELECT COUNT(AuthCode) AS Contador FROM Consumo WHERE AuthCode = :AutorizacionID

-- @dataset BuscaFirmaElectronicaImagenes
-- The images of one kind (Tipo 1 signature, 2 photo) stored for an authorisation number.
SELECT COUNT(AutorizacionID) AS Contador FROM ConsumoImagen WHERE AutorizacionID = :AutorizacionID AND Tipo = :Tipo

-- @dataset BloqueaConsumoXAuthCode
-- Taken inside the transaction that stores an image: uploads for one consumption take turns, so
-- the count they check is the count they insert against. On SQLite the transaction holds the
-- write lock from its start.
-- @dialect sqlite
SELECT ConsumoID FROM Consumo WHERE AuthCode = :AutorizacionID
-- @dialect postgresql
SELECT ConsumoID FROM Consumo WHERE AuthCode = :AutorizacionID ORDER BY ConsumoID FOR UPDATE

-- @dataset BuscaConsumoXAuthCode
-- The consumptions of an authorisation number, lowest SecuenciaVenta first.
SELECT EstacionID, FechaCarga, Tarjeta, Cantidad, Precio, Importe, ClienteID, VehiculoID, SecuenciaVenta
FROM Consumo WHERE AuthCode = :AutorizacionID
ORDER BY SecuenciaVenta, ConsumoID

-- @dataset BuscaRutaImagen
-- Whether an image row already names this path (a database-only image has no file to find).
SELECT COUNT(*) AS Contador FROM ConsumoImagen WHERE Ruta = :Ruta

-- @command Insert.GuardaFirmaElectronica
-- :Imagen is bound as bytes, taken as they are: the insert copies the image once, under the
-- writer's lock on SQLite.
INSERT INTO ConsumoImagen (Tipo, AutorizacionID, Imagen, ClienteID, VehiculoID, Ruta)
VALUES (:Tipo, :AutorizacionID, :Imagen, :ClienteID, :VehiculoID, :Ruta)
