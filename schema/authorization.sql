-- The station road: pending authorisations, the card authorisation and its balance reads, card
-- validation, PIN change and the TRAXO authorisation's customer check.
--
-- Pending authorisations are summed and deleted per card without the coupon reservations
-- (Tipo 2): a coupon row reuses ClienteID for its group and VehiculoID for its coupon number,
-- and would otherwise count against, or be cleared with, an unrelated card.

-- @command spInsertarAutorizacion
INSERT INTO Autorizacion (AutorizacionID, Fecha, Importe, Cantidad, ImporteCantidad, PosicionCarga, Referencia,
                          EstacionID, VehiculoID, ClienteID, GasolineroID, Tipo, Odometro)
VALUES (:AutorizacionID, :Fecha, :Importe, :Cantidad, :ImporteCantidad, :PosicionCarga, :Referencia,
        :EstacionID, :VehiculoID, :ClienteID, :GasolineroID, :Tipo, :Odometro)

-- @dataset spBuscaAutorizacionTarjeta
SELECT AutorizacionID, Fecha, Importe, Cantidad, ImporteCantidad, PosicionCarga, Referencia, EstacionID,
       VehiculoID, ClienteID, GasolineroID, Tipo, Odometro
FROM Autorizacion
WHERE ClienteID = :ClienteID AND GasolineroID = :GasolineroID AND VehiculoID = :VehiculoID AND Tipo = 1

-- @dataset spBuscaAutorizacion
SELECT AutorizacionID, Fecha, Importe, Cantidad, ImporteCantidad, PosicionCarga, Referencia, EstacionID,
       VehiculoID, ClienteID, GasolineroID, Tipo, Odometro
FROM Autorizacion WHERE Referencia = :Barras

-- @command AutorizacionEliminar
DELETE FROM Autorizacion WHERE AutorizacionID = :AutorizacionID

-- @command spAutorizacionEliminarTarjeta
DELETE FROM Autorizacion
WHERE ClienteID = :ClienteID AND VehiculoID = :VehiculoID AND GasolineroID = :GasolineroID
  AND COALESCE(Tipo, 0) <> 2

-- @dataset spBloqueaCliente
-- Taken first by the card authorisation's transaction, so that two authorisations of one
-- customer judge its credit and pending loads one after the other, and by every recording that
-- turns a pending authorisation into a consumption, so that none commits between the
-- authorisation's read of the credit and its read of the pending loads. On SQLite the transaction
-- itself holds the write lock from its start.
-- @dialect sqlite
SELECT ClienteID FROM Cliente WHERE ClienteID = :ClienteID
-- @dialect postgresql
SELECT ClienteID FROM Cliente WHERE ClienteID = :ClienteID FOR UPDATE

-- @dataset spBuscaReferencia
-- The vehicle of a reference; an empty stored reference is no card.
SELECT DISTINCT Vehiculo.VehiculoID, Vehiculo.ClienteID, Vehiculo.GasolineroID
FROM Referencia JOIN Vehiculo ON Vehiculo.VehiculoID = Referencia.VehiculoID
WHERE Referencia.Referencia = :Referencia AND Referencia.Referencia <> ''
ORDER BY Vehiculo.VehiculoID

-- @dataset spBuscaFacturasVencidas
-- The customer's first charge still open by more than 1 and due before today (:Hoy, the
-- server's date at 00:00).
SELECT SaldoDocumento.MovimientoID, Movimiento.FechaVencimiento AS Vencimiento,
       ROUND(SUM(SaldoDocumento.Cargo - SaldoDocumento.Abono), 4) AS Saldo
FROM SaldoDocumento
JOIN Movimiento ON Movimiento.MovimientoID = SaldoDocumento.MovimientoID AND Movimiento.Cargo > 0
WHERE SaldoDocumento.ClienteID = :ClienteID
GROUP BY SaldoDocumento.MovimientoID, Movimiento.FechaVencimiento
HAVING ROUND(SUM(SaldoDocumento.Cargo - SaldoDocumento.Abono), 4) > 1 AND Movimiento.FechaVencimiento < :Hoy
ORDER BY SaldoDocumento.MovimientoID
LIMIT 1

-- @dataset ValidarTarAutorizaciones
-- What the card's pending authorisations hold; one row always.
SELECT COALESCE(ROUND(SUM(Cantidad), 4), 0) AS Volumen, COALESCE(ROUND(SUM(Importe), 4), 0) AS Importe
FROM Autorizacion
WHERE GasolineroID = :Identificador AND VehiculoID = :TarjetaID AND ClienteID = :ClienteID
  AND COALESCE(Tipo, 0) <> 2

-- @dataset ValidarTarSaldoEjercicio
-- The available credit of each customer in the range: its limit less unbilled consumptions,
-- open movements and active coupons. Clients read it by name (GetData); the server's operations
-- read the credit alone (CreditoDisponibleCliente). The sums are those the database keeps in SaldoCliente
-- (fleet_tables.sql), given out as a sum of the rows would be: rounded to 4 decimals, and 0 for a
-- customer without rows.
-- On SQLite a kept sum is in ten-thousandths, and the sum of the rows was a REAL one, which strays
-- from the exact sum by at most (rows + 1) x (sum of magnitudes) x 2^-53: the kept sum is given
-- out where that bound keeps the REAL sum within 0.00004 of it (both then round to the same 4
-- decimals), below 3.5e11 in all (3.5e15 ten-thousandths). Past it, and for a sum that comes to
-- zero over some rows (whose REAL sum may come to a trace below zero and round to minus zero), the
-- rows are summed again: the answer stays the one the rows give. The sums are made once in a
-- co-routine (OFFSET keeps it from being merged into the outer query, which would make each twice).
-- @dialect sqlite
SELECT ClienteID, Nombre, Limite, ConsumosPendientes, CuponesPendientes, Movimientos,
       ROUND(CAST(Limite - ConsumosPendientes - Movimientos - CuponesPendientes AS NUMERIC), 4) AS Saldo
FROM (SELECT Cliente.ClienteID, Cliente.Nombre, COALESCE(Cliente.LimiteCredito, 0) AS Limite,
             CASE WHEN SaldoCliente.ConsumosFilas > 0 AND SaldoCliente.Consumos <> 0
                       AND (SaldoCliente.ConsumosFilas + 1) * SaldoCliente.ConsumosMagnitud < 3500000000000000
                      THEN ROUND(SaldoCliente.Consumos / 10000.0, 4)
                  WHEN SaldoCliente.ConsumosFilas > 0
                      THEN (SELECT ROUND(SUM(Importe), 4) FROM Consumo
                            WHERE Consumo.ClienteID = Cliente.ClienteID AND Consumo.Facturado = 0)
                  ELSE 0 END AS ConsumosPendientes,
             CASE WHEN SaldoCliente.CuponesFilas > 0 AND SaldoCliente.Cupones <> 0
                       AND (SaldoCliente.CuponesFilas + 1) * SaldoCliente.CuponesMagnitud < 3500000000000000
                      THEN ROUND(SaldoCliente.Cupones / 10000.0, 4)
                  WHEN SaldoCliente.CuponesFilas > 0
                      THEN (SELECT ROUND(SUM(Importe), 4) FROM Cupon
                            WHERE Cupon.ClienteID = Cliente.ClienteID AND Cupon.Status = 'A')
                  ELSE 0 END AS CuponesPendientes,
             CASE WHEN SaldoCliente.MovimientosFilas > 0 AND SaldoCliente.Movimientos <> 0
                       AND (SaldoCliente.MovimientosFilas + 1) * SaldoCliente.MovimientosMagnitud < 3500000000000000
                      THEN ROUND(SaldoCliente.Movimientos / 10000.0, 4)
                  WHEN SaldoCliente.MovimientosFilas > 0
                      THEN (SELECT ROUND(SUM(Cargo - Abono), 4) FROM Movimiento
                            WHERE Movimiento.ClienteID = Cliente.ClienteID)
                  ELSE 0 END AS Movimientos
      FROM Cliente LEFT JOIN SaldoCliente ON SaldoCliente.ClienteID = Cliente.ClienteID
      WHERE Cliente.ClienteID BETWEEN :ClienteIni AND :ClienteFin
      LIMIT -1 OFFSET 0) AS Credito
ORDER BY ClienteID
-- @dialect postgresql
SELECT Cliente.ClienteID, Cliente.Nombre, COALESCE(Cliente.LimiteCredito, 0) AS Limite,
       COALESCE(Saldos.Consumos, 0) AS ConsumosPendientes, COALESCE(Saldos.Cupones, 0) AS CuponesPendientes,
       COALESCE(Saldos.Movimientos, 0) AS Movimientos,
       ROUND(CAST(COALESCE(Cliente.LimiteCredito, 0) - COALESCE(Saldos.Consumos, 0) - COALESCE(Saldos.Movimientos, 0)
                  - COALESCE(Saldos.Cupones, 0) AS NUMERIC), 4) AS Saldo
FROM Cliente
LEFT JOIN (SELECT ClienteID, CASE WHEN ConsumosFilas > 0 THEN ROUND(Consumos, 4) END AS Consumos,
                  CASE WHEN CuponesFilas > 0 THEN ROUND(Cupones, 4) END AS Cupones,
                  CASE WHEN MovimientosFilas > 0 THEN ROUND(Movimientos, 4) END AS Movimientos
           FROM SaldoCliente) Saldos
       ON Saldos.ClienteID = Cliente.ClienteID
WHERE Cliente.ClienteID BETWEEN :ClienteIni AND :ClienteFin
ORDER BY Cliente.ClienteID

-- @dataset CreditoDisponibleCliente
-- The available credit of one customer alone, the Saldo column of ValidarTarSaldoEjercicio, for
-- those who read nothing else of it: the authorisation, inside its write transaction, the balance
-- queries and the coupon web service's credit check. On SQLite a kept sum of zero is given out as
-- 0 without summing its rows again: summed, they come to 0 or minus zero, and the credit is the
-- same for either (a difference of zeros, cast and rounded, comes out as zero). Past the bound the
-- rows are summed again, as for the whole query.
-- @dialect sqlite
SELECT ROUND(CAST(COALESCE(Cliente.LimiteCredito, 0)
                  - CASE WHEN SaldoCliente.ConsumosFilas > 0
                              AND (SaldoCliente.ConsumosFilas + 1) * SaldoCliente.ConsumosMagnitud < 3500000000000000
                             THEN ROUND(SaldoCliente.Consumos / 10000.0, 4)
                         WHEN SaldoCliente.ConsumosFilas > 0
                             THEN (SELECT ROUND(SUM(Importe), 4) FROM Consumo
                                   WHERE Consumo.ClienteID = Cliente.ClienteID AND Consumo.Facturado = 0)
                         ELSE 0 END
                  - CASE WHEN SaldoCliente.MovimientosFilas > 0
                              AND (SaldoCliente.MovimientosFilas + 1) * SaldoCliente.MovimientosMagnitud < 3500000000000000
                             THEN ROUND(SaldoCliente.Movimientos / 10000.0, 4)
                         WHEN SaldoCliente.MovimientosFilas > 0
                             THEN (SELECT ROUND(SUM(Cargo - Abono), 4) FROM Movimiento
                                   WHERE Movimiento.ClienteID = Cliente.ClienteID)
                         ELSE 0 END
                  - CASE WHEN SaldoCliente.CuponesFilas > 0
                              AND (SaldoCliente.CuponesFilas + 1) * SaldoCliente.CuponesMagnitud < 3500000000000000
                             THEN ROUND(SaldoCliente.Cupones / 10000.0, 4)
                         WHEN SaldoCliente.CuponesFilas > 0
                             THEN (SELECT ROUND(SUM(Importe), 4) FROM Cupon
                                   WHERE Cupon.ClienteID = Cliente.ClienteID AND Cupon.Status = 'A')
                         ELSE 0 END AS NUMERIC), 4) AS Saldo
FROM Cliente LEFT JOIN SaldoCliente ON SaldoCliente.ClienteID = Cliente.ClienteID
WHERE Cliente.ClienteID = :ClienteID
-- @dialect postgresql
SELECT ROUND(CAST(COALESCE(Cliente.LimiteCredito, 0)
                  - CASE WHEN SaldoCliente.ConsumosFilas > 0 THEN ROUND(SaldoCliente.Consumos, 4) ELSE 0 END
                  - CASE WHEN SaldoCliente.MovimientosFilas > 0 THEN ROUND(SaldoCliente.Movimientos, 4) ELSE 0 END
                  - CASE WHEN SaldoCliente.CuponesFilas > 0 THEN ROUND(SaldoCliente.Cupones, 4) ELSE 0 END
                  AS NUMERIC), 4) AS Saldo
FROM Cliente LEFT JOIN SaldoCliente ON SaldoCliente.ClienteID = Cliente.ClienteID
WHERE Cliente.ClienteID = :ClienteID

-- @dataset ValidarCliAutorizaciones
-- The customer of owner :Identificador with the pending authorisations stored under this
-- server's owner (:GasolineroAutorizacion), which is the owner every authorisation is stored with.
SELECT Cliente.Nombre, Cliente.RazonSocial, Cliente.RFC, Cliente.Estatus, Cliente.FormaCompraID,
       Cliente.CuentaContable, Cliente.LimiteCredito,
       COALESCE(ROUND(SUM(Autorizacion.Importe), 4), 0) AS Importe,
       COALESCE(ROUND(SUM(Autorizacion.Cantidad), 4), 0) AS Volumen,
       FormaCompra.Nombre AS NombreFormaCompra
FROM Cliente
JOIN FormaCompra ON FormaCompra.FormaCompraID = Cliente.FormaCompraID
LEFT JOIN Autorizacion ON Autorizacion.ClienteID = Cliente.ClienteID
                      AND Autorizacion.GasolineroID = :GasolineroAutorizacion
                      AND COALESCE(Autorizacion.Tipo, 0) <> 2
WHERE Cliente.ClienteID = :ClienteID AND Cliente.GasolineroID = :Identificador
GROUP BY Cliente.ClienteID, Cliente.Nombre, Cliente.RazonSocial, Cliente.RFC, Cliente.Estatus,
         Cliente.FormaCompraID, Cliente.CuentaContable, Cliente.LimiteCredito, FormaCompra.Nombre

-- @dataset SaldoTarjeta
SELECT Vehiculo.VehiculoID, Vehiculo.ClienteID, Vehiculo.GasolineroID, Cliente.FormaCompraID,
       Vehiculo.DigitoSeguridad, Vehiculo.Nombre, Vehiculo.Identificacion, Vehiculo.Departamento,
       Vehiculo.CuentaContable, Vehiculo.CentroCostos, Vehiculo.NumeroEconomico, Vehiculo.NIP, Vehiculo.Estatus,
       Vehiculo.CargasMaximas, COALESCE(Vehiculo.Odometro, 0) AS Odometro, Vehiculo.Firma, Vehiculo.Placas,
       Vehiculo.FechaAlta, Vehiculo.FechaExpira, Vehiculo.FechaBaja, Vehiculo.FechaCancelacion,
       Vehiculo.FechaBloqueada, Vehiculo.FechaInactiva, Vehiculo.Mensaje,
       Vehiculo.LimiteLTTurno, Vehiculo.LimiteLTDia, Vehiculo.LimiteLTSemana, Vehiculo.LimiteLTMes,
       Vehiculo.LimiteMNTurno, Vehiculo.LimiteMNDia, Vehiculo.LimiteMNSemana, Vehiculo.LimiteMNMes,
       Vehiculo.ActualLTTurno, Vehiculo.ActualLTDia, Vehiculo.ActualLTSemana, Vehiculo.ActualLTMes,
       Vehiculo.ActualMNTurno, Vehiculo.ActualMNDia, Vehiculo.ActualMNSemana, Vehiculo.ActualMNMes,
       Vehiculo.ActualCargas, Vehiculo.Clasificacion, Vehiculo.Generada,
       Vehiculo.Lunes, Vehiculo.Martes, Vehiculo.Miercoles, Vehiculo.Jueves, Vehiculo.Viernes,
       Vehiculo.Sabado, Vehiculo.Domingo, Vehiculo.ProductoAutorizado
FROM Vehiculo JOIN Cliente ON Cliente.ClienteID = Vehiculo.ClienteID
WHERE Vehiculo.GasolineroID = :Identificador AND Vehiculo.ClienteID = :ClienteID
  AND Vehiculo.VehiculoID = :TarjetaID

-- @dataset spDatosVerifone
-- The vehicle with its customer, its last fuel odometer (by load time) and its first reference
-- (by type, then text).
SELECT Cliente.GasolineroID, Cliente.ClienteID, Cliente.Nombre, Cliente.RazonSocial, Cliente.Domicilio,
       Cliente.Colonia, Cliente.Ciudad, Cliente.RFC, Vehiculo.VehiculoID, Vehiculo.NIP, Vehiculo.Identificacion,
       Vehiculo.ActualMNMes, Vehiculo.Nombre AS Usuario,
       COALESCE((SELECT Consumo.Kilometraje FROM Consumo
                 WHERE Consumo.VehiculoID = Vehiculo.VehiculoID AND Consumo.ProductoID < 4
                 ORDER BY Consumo.FechaCarga DESC, Consumo.ConsumoID DESC LIMIT 1), 0) AS KMS,
       (SELECT Referencia.Referencia FROM Referencia WHERE Referencia.VehiculoID = Vehiculo.VehiculoID
        ORDER BY Referencia.TipoReferenciaID, Referencia.Referencia LIMIT 1) AS Referencia
FROM Cliente JOIN Vehiculo ON Vehiculo.ClienteID = Cliente.ClienteID
WHERE Vehiculo.VehiculoID = :VehiculoID

-- @dataset spBuscaDatosVehiculoXReferencia
-- The vehicle and customer of a reference, or of its 16-character short form when one is given;
-- an empty stored reference is no card.
SELECT Referencia.Referencia, Vehiculo.VehiculoID, Vehiculo.ClienteID, Vehiculo.Nombre AS VehiculoNombre,
       Vehiculo.Identificacion AS VehiculoIdentificacion, Vehiculo.Departamento AS VehiculoDepartamento,
       Vehiculo.GasolineroID, Vehiculo.NIP, Vehiculo.Estatus AS VehiculoEstatus,
       Vehiculo.Lunes, Vehiculo.Martes, Vehiculo.Miercoles, Vehiculo.Jueves, Vehiculo.Viernes, Vehiculo.Sabado,
       Vehiculo.Domingo, Vehiculo.NumeroEconomico AS VehiculoNumeroEconomico,
       Cliente.Nombre AS ClienteNombre, Cliente.RazonSocial AS ClienteRazonSocial, Cliente.RFC AS ClienteRFC,
       Cliente.Estatus AS ClienteEstatus, Cliente.FormaCompraID, FormaCompra.Nombre AS FormaCompra
FROM Referencia
JOIN Vehiculo ON Vehiculo.VehiculoID = Referencia.VehiculoID
JOIN Cliente ON Cliente.ClienteID = Vehiculo.ClienteID
LEFT JOIN FormaCompra ON FormaCompra.FormaCompraID = Cliente.FormaCompraID
WHERE Referencia.Referencia <> ''
  AND (Referencia.Referencia = :Referencia OR (:ReferenciaCorta <> '' AND Referencia.Referencia = :ReferenciaCorta))
ORDER BY Vehiculo.VehiculoID, Referencia.TipoReferenciaID

-- @command spCambiaNIP
UPDATE Vehiculo SET NIP = :NIP
WHERE VehiculoID IN (SELECT VehiculoID FROM Referencia WHERE Referencia = :Referencia AND Referencia <> '')

-- @dataset TRAXO_BuscaDatosCliente
-- The TRAXO customer and its first vehicle.
SELECT Cliente.ClienteID, Cliente.Estatus AS ClienteEstatus, Cliente.Nombre AS ClienteNombre, Vehiculo.VehiculoID,
       Vehiculo.Estatus AS VehiculoEstatus, Vehiculo.GasolineroID, Vehiculo.Nombre AS VehiculoNombre,
       Vehiculo.Identificacion AS VehiculoIdentificacion, Vehiculo.ProductoAutorizado AS Productos,
       Vehiculo.Clasificacion AS VehiculoClasificacion
FROM Cliente JOIN Vehiculo ON Vehiculo.ClienteID = Cliente.ClienteID
WHERE Cliente.ClienteID = :ClienteID
ORDER BY Vehiculo.VehiculoID
LIMIT 1

-- @dataset spAutorizacionesTarjetaRepetidas
-- The pending card authorisations of every card that has more than one (the unique index
-- Autorizacion_TarjetaPendiente allows one): read at start when that index cannot be made.
SELECT AutorizacionID, ClienteID, VehiculoID, GasolineroID FROM Autorizacion AS a
WHERE Tipo = 1
  AND EXISTS (SELECT 1 FROM Autorizacion AS b
              WHERE b.Tipo = 1 AND b.ClienteID = a.ClienteID AND b.VehiculoID = a.VehiculoID
                AND b.GasolineroID = a.GasolineroID AND b.AutorizacionID <> a.AutorizacionID)
ORDER BY ClienteID, VehiculoID, GasolineroID, AutorizacionID
