-- Coupons: the issue of batches and coupons, the validation that reserves a coupon for a load, the
-- manual burn at the cash desk and the lookups of a coupon's customer and status.
--
-- A coupon is presented by its barcode or by its short code, which the operations decode to the
-- coupon number; each lookup comes as two plain statements (by barcode, by number) and the
-- operation picks one, so every lookup compares one indexed column.
--
-- A coupon is reserved for a load by an Autorizacion row of Tipo 2 whose Referencia is its
-- barcode; the unique index Autorizacion_CuponReservado (fleet_tables.sql) allows one per barcode.

-- @command UpdateVigenciaLoteCupon
UPDATE LoteCupon SET FechaValido = :Vigencia WHERE LoteCuponID = :LoteCuponID

-- @dataset spExisteLoteCupon
SELECT LoteCuponID FROM LoteCupon WHERE LoteCuponID = :LoteCuponID

-- @command Insert_dbo Cupon
INSERT INTO Cupon (CuponID, Importe, FechaValido, VolumenImporte, Status, Barras, ClienteID, EstacionID, LoteCuponID,
                   Referencia, TipoCupon, Serie, Folio)
VALUES (:CuponID, :Importe, :FechaValido, :VolumenImporte, :Status, :Barras, :ClienteID, :EstacionID, :LoteCuponID,
        :Referencia, :TipoCupon, :Serie, :Folio)

-- @command Insert_dbo Cupon2
INSERT INTO Cupon (CuponID, Importe, FechaValido, VolumenImporte, Status, Barras, ClienteID, EstacionID, LoteCuponID,
                   Referencia, TipoCupon, Folio)
VALUES (:CuponID, :Importe, :FechaValido, :VolumenImporte, :Status, :Barras, :ClienteID, :EstacionID, :LoteCuponID,
        :Referencia, :TipoCupon, :Folio)

-- @command Insert_dbo.LoteCupon
INSERT INTO LoteCupon (LoteCuponID, Fecha, Ejercicio, Periodo, Dia, FechaValido, Total, Status, EstacionID, ClienteID,
                       UsuarioID, FacturaID, TurnoID)
VALUES (:LoteCuponID, :Fecha, :Ejercicio, :Periodo, :Dia, :FechaValido, :Total, :Status, :EstacionID, :ClienteID,
        :UsuarioID, :FacturaID, :TurnoID)

-- @dataset spObtenCuponValido
-- The coupon of a barcode with its customer and its batch's validity date (a coupon without a
-- batch or customer is no coupon here).
SELECT Cupon.CuponID, Cupon.Importe, Cupon.Status, Cupon.Referencia, Cupon.Barras, Cupon.ClienteID, Cliente.Nombre,
       Cliente.RazonSocial, Cliente.Domicilio, Cliente.RFC, Cliente.CuentaContable, Cliente.TarjetaID,
       Cliente.GasolineroID, LoteCupon.FechaValido, COALESCE(Cliente.ClasificacionCupon, 0) AS ClasificacionCupon
FROM Cupon
JOIN Cliente ON Cliente.ClienteID = Cupon.ClienteID
JOIN LoteCupon ON LoteCupon.LoteCuponID = Cupon.LoteCuponID
WHERE Cupon.Barras = :Barras
ORDER BY Cupon.CuponID

-- @dataset spObtenCuponValidoNumero
-- The same for a coupon number.
SELECT Cupon.CuponID, Cupon.Importe, Cupon.Status, Cupon.Referencia, Cupon.Barras, Cupon.ClienteID, Cliente.Nombre,
       Cliente.RazonSocial, Cliente.Domicilio, Cliente.RFC, Cliente.CuentaContable, Cliente.TarjetaID,
       Cliente.GasolineroID, LoteCupon.FechaValido, COALESCE(Cliente.ClasificacionCupon, 0) AS ClasificacionCupon
FROM Cupon
JOIN Cliente ON Cliente.ClienteID = Cupon.ClienteID
JOIN LoteCupon ON LoteCupon.LoteCuponID = Cupon.LoteCuponID
WHERE Cupon.CuponID = :CuponID

-- @dataset spTipoCupon
SELECT COALESCE(TipoCupon, 0) AS TIPOCUPON FROM Cupon WHERE Barras = :CUPONID

-- @dataset spTipoCuponNumero
SELECT COALESCE(TipoCupon, 0) AS TIPOCUPON FROM Cupon WHERE CuponID = :CUPONID

-- @dataset spBloqueaCupon
-- Taken inside the transaction of a reservation, burn or change of the coupon; several coupons are
-- locked one by one in CuponID order. On SQLite the transaction holds the write lock from its start.
-- @dialect sqlite
SELECT CuponID FROM Cupon WHERE CuponID = :CuponID
-- @dialect postgresql
SELECT CuponID FROM Cupon WHERE CuponID = :CuponID FOR UPDATE

-- @dataset spEstadoCupon
-- A locked coupon read again: its status, owner, how many authorisations carry its barcode, and the
-- group and date of its reservation (none: NULL). A statement of its own, so that on PostgreSQL it
-- sees what was committed while the lock was awaited.
SELECT Cupon.CuponID, Cupon.Status, Cupon.Barras, Cupon.ClienteID,
       (SELECT COUNT(*) FROM Autorizacion WHERE Autorizacion.Referencia = Cupon.Barras) AS Reservas,
       Reserva.ClienteID AS Grupo, Reserva.Fecha AS FechaReserva
FROM Cupon LEFT JOIN Autorizacion Reserva ON Reserva.Tipo = 2 AND Reserva.Referencia = Cupon.Barras
WHERE Cupon.CuponID = :CuponID

-- @command spModificaCuponIndividual
-- The burn of an active coupon that no load has reserved; no row changes otherwise.
UPDATE Cupon SET Status = 'C', FechaConsumo = :FechaCarga, ConsumoEstacionID = :EstacionID,
                 ConsumoSecuencia = :Secuencia, ConsumoTurnoID = :TurnoID, ConsumoBombaID = :BombaID,
                 ConsumoImporte = :Importe
WHERE CuponID = :CuponID AND Status = 'A'
  AND NOT EXISTS (SELECT 1 FROM Autorizacion WHERE Autorizacion.Referencia = Cupon.Barras)

-- @dataset spClienteCupon
SELECT CLIENTEID FROM CUPON WHERE BARRAS = :BARRAS ORDER BY CUPONID DESC

-- @dataset spStatusCuponCancelar
-- The status of the coupon of a barcode or of a coupon number (:CuponID -1 when the code is no
-- number).
SELECT Status FROM Cupon WHERE Barras = :Codigo OR CuponID = :CuponID ORDER BY CuponID LIMIT 1

-- Coupon burning. A load's coupons are the Tipo 2 authorisations of its group (Autorizacion.ClienteID
-- = the group, VehiculoID = the coupon number). Every burn runs in one transaction that has locked
-- the coupons first, and changes only coupons still active.

-- @dataset zuvoAuth
SELECT * FROM Autorizacion WHERE ClienteID = :Grupo ORDER BY AutorizacionID

-- @dataset spGrupoDeCupon
-- The group of the load that reserved a barcode.
SELECT ClienteID FROM Autorizacion WHERE Tipo = 2 AND Referencia = :Barras ORDER BY AutorizacionID

-- @dataset spCuponesDelGrupo
SELECT VehiculoID AS CuponID FROM Autorizacion WHERE Tipo = 2 AND ClienteID = :Grupo ORDER BY VehiculoID

-- @command spModificaCupon
UPDATE Cupon SET Status = 'C', FechaConsumo = :FechaCarga, ConsumoEstacionID = :EstacionID,
                 ConsumoSecuencia = :Secuencia, ConsumoTurnoID = :TurnoID, ConsumoBombaID = :BombaID,
                 ConsumoImporte = :Importe
WHERE Status = 'A'
  AND CuponID IN (SELECT VehiculoID FROM Autorizacion WHERE Tipo = 2 AND ClienteID = :Barras)

-- @command spModificaCupon3
UPDATE Cupon SET Status = 'C', FechaConsumo = :FechaCarga, ConsumoEstacionID = :EstacionID,
                 ConsumoSecuencia = :Secuencia, ConsumoTurnoID = :TurnoID, ConsumoBombaID = :BombaID,
                 ConsumoImporte = :Importe
WHERE Status = 'A'
  AND CuponID IN (SELECT VehiculoID FROM Autorizacion
                  WHERE Tipo = 2 AND ClienteID = :Grupo AND EstacionID = :EstacionID AND PosicionCarga = :BombaID)

-- @dataset spCuponCliente
-- The coupon of a barcode and customer, and whether a load other than the customer's own
-- administrative reservation holds it.
SELECT Cupon.CuponID, Cupon.Status,
       (SELECT COUNT(*) FROM Autorizacion WHERE Autorizacion.Referencia = Cupon.Barras
                                            AND Autorizacion.ClienteID <> :ClienteID) AS OtrasReservas
FROM Cupon WHERE Cupon.Barras = :Referencia AND Cupon.ClienteID = :ClienteID ORDER BY Cupon.CuponID

-- @command spModificaCupon2
UPDATE Cupon SET Status = 'C', FechaConsumo = :FechaCarga, ConsumoEstacionID = :EstacionID,
                 ConsumoSecuencia = :Secuencia, ConsumoTurnoID = :TurnoID, ConsumoBombaID = :BombaID,
                 ConsumoImporte = :Importe
WHERE Barras = :Referencia AND Status = 'A' AND ClienteID = :ClienteID
  AND NOT EXISTS (SELECT 1 FROM Autorizacion WHERE Autorizacion.Referencia = Cupon.Barras
                                               AND Autorizacion.ClienteID <> :ClienteID)

-- @command spBorraReservaCupon
DELETE FROM Autorizacion WHERE ClienteID = :ClienteID AND Referencia = :Referencia

-- @dataset Cupon_ImporteAutorizado
-- The coupon authorisations of a group at one station and pump; the caller sums them.
SELECT Importe, Referencia, VehiculoID AS CuponID FROM Autorizacion
WHERE ClienteID = :Grupo AND EstacionID = :EstacionID AND Tipo = 2 AND PosicionCarga = :BombaID
ORDER BY AutorizacionID

-- @dataset BuscaCliente
SELECT ClienteID, Nombre, Estatus, FormaPagoID, CuentaContable, FormaCompraID, NumCtaPago
FROM Cliente WHERE ClienteID = :Cliente

-- @dataset Cupon_BuscaCuponXLote
SELECT CuponID, Barras FROM Cupon WHERE LoteCuponID = :LoteCuponID ORDER BY CuponID

-- @dataset obtenProducto
SELECT ProductoID, Descripcion, Precio, PorcentajeImpuesto, IEPS FROM Producto WHERE ProductoID = :PRODUCTOID

-- @dataset spBuscaDatosCupon
SELECT Cupon.CuponID, Cupon.Importe, Cupon.Status, Cupon.ClienteID, Cupon.FechaValido, Cliente.Nombre, Cupon.Barras
FROM Cupon JOIN Cliente ON Cliente.ClienteID = Cupon.ClienteID
WHERE Cupon.Barras = :Referencia ORDER BY Cupon.CuponID

-- @dataset BuscaProductoXProductoID
SELECT ProductoID, Precio, PorcentajeImpuesto, IEPS FROM Producto WHERE ProductoID = :ProductoID

-- @command spInsertaConsumoYCupon
-- The coupon's half of the insert-and-burn; the consumption goes in through spInsertaConsumo in the
-- same transaction.
UPDATE Cupon SET Status = :Estatus, FechaConsumo = :FechaCarga, ConsumoEstacionID = :EstacionID,
                 ConsumoSecuencia = :SecuenciaVenta, ConsumoTurnoID = :Turno, ConsumoBombaID = :PosicionCarga,
                 ConsumoImporte = :Importe
WHERE CuponID = :CuponID AND Status = 'A'
  AND NOT EXISTS (SELECT 1 FROM Autorizacion WHERE Autorizacion.Referencia = Cupon.Barras)

-- @command spCancelaGrupo
DELETE FROM Autorizacion WHERE Tipo = 2 AND ClienteID = :Grupo

-- @dataset spConsumoRegistrado
-- Whether a station's ticket is recorded already (the card text is stored cut to 16 characters).
SELECT COUNT(*) AS Cuantos FROM Consumo
WHERE EstacionID = :EstacionID AND Serie = :Serie AND SecuenciaVenta = :SecuenciaVenta AND Tarjeta = :Tarjeta

-- Coupon cancellation, reactivation and expiry.

-- @dataset spCuponDeCodigo
-- The coupon of a barcode or of its number as decimal text.
SELECT CuponID FROM Cupon WHERE Barras = :Codigo OR CAST(CuponID AS VARCHAR(10)) = :Codigo
ORDER BY CuponID LIMIT 1

-- @command UPDCancelaCupon
-- A coupon whatever its status, unless a load holds it (its burn needs it active); the caller
-- has locked it.
UPDATE Cupon SET Status = 'X', FechaCancelo = :Fecha, UsuarioCanceloID = :UsuarioID
WHERE CuponID = :CuponID
  AND NOT EXISTS (SELECT 1 FROM Autorizacion WHERE Autorizacion.Referencia = Cupon.Barras)

-- @dataset spLoteActivo
SELECT LoteCuponID FROM LoteCupon WHERE LoteCuponID = :LoteID AND Status = 'A'

-- @dataset spCuponesActivosLote
SELECT CuponID FROM Cupon WHERE LoteCuponID = :LoteID AND Status = 'A' ORDER BY CuponID

-- @command spCancelaLote
UPDATE LoteCupon SET Status = 'C', UsuarioCanceloID = :UsuarioID, FechaCancelo = :Fecha, FacturaID = 0
WHERE LoteCuponID = :LoteID AND Status = 'A'

-- @command spCancelaCuponesLote
UPDATE Cupon SET Status = 'I', UsuarioCanceloID = :UsuarioID, FechaCancelo = :Fecha
WHERE LoteCuponID = :LoteID AND Status = 'A'

-- @dataset spBuscaCuponStatus
-- The coupon's sale, read inside the transaction that reactivates the coupon and deletes the sale:
-- whether it was invoiced is judged on the stored row. On PostgreSQL the sale's row is locked by
-- the read, so an invoice that bills it meanwhile waits for the deletion (and then bills nothing),
-- and a reactivation that waited for one sees the sale invoiced. On SQLite the transaction holds
-- the write lock from its start.
-- @dialect sqlite
SELECT Consumo.Serie, Consumo.Tarjeta, Consumo.Facturado, Cupon.Status, Cupon.CuponID
FROM Consumo JOIN Cupon ON Cupon.Barras = Consumo.Tarjeta
WHERE Consumo.EstacionID = :EstacionID AND Consumo.ClienteID = :ClienteID AND Consumo.Tarjeta = :Referencia
  AND Consumo.ManualAutomatico = 'M' AND Consumo.SecuenciaVenta = :TramaID AND Consumo.Serie = :Serie
  AND Consumo.VehiculoID = :VehiculoID
ORDER BY Cupon.CuponID
-- @dialect postgresql
SELECT Consumo.Serie, Consumo.Tarjeta, Consumo.Facturado, Cupon.Status, Cupon.CuponID
FROM Consumo JOIN Cupon ON Cupon.Barras = Consumo.Tarjeta
WHERE Consumo.EstacionID = :EstacionID AND Consumo.ClienteID = :ClienteID AND Consumo.Tarjeta = :Referencia
  AND Consumo.ManualAutomatico = 'M' AND Consumo.SecuenciaVenta = :TramaID AND Consumo.Serie = :Serie
  AND Consumo.VehiculoID = :VehiculoID
ORDER BY Cupon.CuponID FOR UPDATE OF Consumo

-- @command spCuponRestablecer
UPDATE Cupon SET Status = 'A', FechaConsumo = NULL, ConsumoSecuencia = NULL, ConsumoBombaID = NULL,
                 ConsumoTurnoID = NULL, ConsumoImporte = NULL
WHERE ClienteID = :ClienteID AND Barras = :Referencia AND Status = 'C'

-- @command spConsumoElimina
-- Only the coupon's own sale of that ticket.
DELETE FROM Consumo
WHERE EstacionID = :EstacionID AND ClienteID = :ClienteID AND VehiculoID = :VehiculoID AND SecuenciaVenta = :TramaID
  AND Serie = 'CV' AND Tarjeta = :Referencia

-- @dataset dbo Estacion
SELECT EstacionID, Nombre, RazonSocial, RFC, ClavePemex, Estatus, CuentaContable, CuentaIVANoCobrado,
       CuentaIVACobrado, CuentaVentas, IVA, GasolineroID
FROM Estacion ORDER BY EstacionID

-- @dataset CaducaCuponesXCliente
SELECT LoteCupon.ClienteID, SUM(Cupon.Importe) AS Total
FROM LoteCupon JOIN Cupon ON Cupon.LoteCuponID = LoteCupon.LoteCuponID
WHERE LoteCupon.FechaValido < :Fecha AND LoteCupon.Status = 'A' AND Cupon.Status = 'A'
GROUP BY LoteCupon.ClienteID ORDER BY LoteCupon.ClienteID

-- @dataset spCuponesCaducosCliente
-- The active coupons of a customer's expired batches (any batch status), with their amounts.
SELECT Cupon.CuponID, Cupon.Importe FROM Cupon JOIN LoteCupon ON LoteCupon.LoteCuponID = Cupon.LoteCuponID
WHERE LoteCupon.ClienteID = :ClienteID AND LoteCupon.FechaValido < :Fecha AND Cupon.Status = 'A'
ORDER BY Cupon.CuponID

-- @command spCaducaLotesCliente
-- A batch with an active coupon that a load holds stays open: a later run closes it.
UPDATE LoteCupon SET Status = 'C'
WHERE ClienteID = :ClienteID AND FechaValido < :Fecha AND Status = 'A'
  AND EXISTS (SELECT 1 FROM Cupon WHERE Cupon.LoteCuponID = LoteCupon.LoteCuponID AND Cupon.Status = 'A')
  AND NOT EXISTS (SELECT 1 FROM Cupon JOIN Autorizacion ON Autorizacion.Referencia = Cupon.Barras
                  WHERE Cupon.LoteCuponID = LoteCupon.LoteCuponID AND Cupon.Status = 'A')

-- @command spCaducaCuponXCliente2
-- One coupon of the customer's expired batches, still active.
UPDATE Cupon SET Status = 'C', FechaConsumo = :FechaConsumo,
                 ConsumoEstacionID = (SELECT EstacionID FROM LoteCupon WHERE LoteCupon.LoteCuponID = Cupon.LoteCuponID),
                 ConsumoSecuencia = 1, ConsumoBombaID = 1, ConsumoTurnoID = :MovimientoID, ConsumoImporte = Importe
WHERE CuponID = :CuponID AND Status = 'A'

-- @command Insert_dbo.BitacoraServicio
INSERT INTO BitacoraServicio (BitacoraServicioID, Fecha, UsuarioID, OpcionID, ID, Aux1, Aux2, Aux3, Descripcion)
VALUES (:BitacoraServicioID, :Fecha, :UsuarioID, :OpcionID, :ID, :Aux1, :Aux2, :Aux3, :Descripcion)
