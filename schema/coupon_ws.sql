-- Coupons of customers' own systems: a coupon is known by the customer and the customer's own
-- folio, stored in Cupon.Folio. Only customers open to outside access (Externos '1') are served.

-- @dataset WS_ValidaCliente
SELECT ClienteID, Estatus FROM Cliente WHERE ClienteID = :ClienteID AND Externos = '1'

-- @dataset WS_BloqueaCliente
-- Taken inside the transaction of an issue: issues of one customer take turns, so the folio and
-- credit checks judge what no other issue can change before the commit. On SQLite the transaction
-- holds the write lock from its start.
-- @dialect sqlite
SELECT ClienteID FROM Cliente WHERE ClienteID = :ClienteID
-- @dialect postgresql
SELECT ClienteID FROM Cliente WHERE ClienteID = :ClienteID FOR UPDATE

-- @dataset WS_ExisteFolioCupon
-- The coupons of the customer's folio, lowest CuponID first (a folio may cover a whole batch).
SELECT Cupon.CuponID, Cupon.Referencia, Cupon.Importe, Cupon.FechaConsumo, Cupon.Status, Cupon.Folio,
       LoteCupon.LoteCuponID, Cupon.ConsumoEstacionID, Cupon.ConsumoSecuencia, LoteCupon.Fecha, Cupon.ConsumoImporte
FROM Cupon
JOIN LoteCupon ON LoteCupon.LoteCuponID = Cupon.LoteCuponID
WHERE Cupon.ClienteID = :ClienteID AND Cupon.Folio = :Folio
ORDER BY Cupon.CuponID

-- @dataset WS_CuponesLote
-- The customer's coupons of a batch, to be locked before the batch is cancelled.
SELECT CuponID FROM Cupon WHERE ClienteID = :ClienteID AND LoteCuponID = :LoteCuponID ORDER BY CuponID

-- @command WS_CancelaCupon
-- Every coupon of the customer in the batch, whatever its state; WS_CancelaLoteCupon then
-- cancels the batch itself.
UPDATE Cupon SET Status = 'X', FechaCancelo = :FechaCancelo
WHERE ClienteID = :ClienteID AND LoteCuponID = :LoteCuponID

-- @command WS_CancelaLoteCupon
UPDATE LoteCupon SET Status = 'X', FechaCancelo = :FechaCancelo
WHERE ClienteID = :ClienteID AND LoteCuponID = :LoteCuponID

-- @dataset WS_ReporteCupones
-- The coupons of the customer's batches issued between the two dates, both included.
SELECT Cupon.CuponID, Cupon.Referencia, Cupon.Importe, Cupon.FechaConsumo, Cupon.Status, Cupon.Folio,
       LoteCupon.LoteCuponID, Cupon.ConsumoEstacionID, Cupon.ConsumoSecuencia, LoteCupon.Fecha, Cupon.ConsumoImporte,
       Cupon.ConsumoBombaID
FROM Cupon
JOIN LoteCupon ON LoteCupon.LoteCuponID = Cupon.LoteCuponID
WHERE LoteCupon.ClienteID = :ClienteID AND LoteCupon.Fecha BETWEEN :FechaIni AND :FechaFin
ORDER BY Cupon.CuponID
