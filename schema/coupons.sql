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
-- A locked coupon read again: its status and how many authorisations carry its barcode. A
-- statement of its own, so that on PostgreSQL it sees what was committed while the lock was awaited.
SELECT Cupon.CuponID, Cupon.Status, Cupon.Barras,
       (SELECT COUNT(*) FROM Autorizacion WHERE Autorizacion.Referencia = Cupon.Barras) AS Reservas
FROM Cupon WHERE Cupon.CuponID = :CuponID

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
