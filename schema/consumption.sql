-- Consumption recording: the inserts of Consumo, the company-debit lookup, the vehicle running
-- totals, the system log and the small lookups the inserts rely on.

-- @command spInsertaConsumo
INSERT INTO Consumo (SecuenciaVenta, Serie, EstacionID, FechaMovimiento, FechaCarga, Ejercicio, Periodo, Dia, Turno,
                     Kilometraje, Tarjeta, PosicionCarga, Cantidad, Precio, Importe, ImpuestoImporte,
                     ImpuestoPorcentaje, CuentaContable, ManualAutomatico, Facturado, EnIngresos, Auditado, FacturaID,
                     ProductoID, GasolineroID, ClienteID, VehiculoID, IEPS, Rendimiento, UsuarioID, FechaServidor,
                     ConsumoID)
VALUES (:SecuenciaVenta, :Serie, :EstacionID, :FechaMovimiento, :FechaCarga, :Ejercicio, :Periodo, :Dia, :Turno,
        :Kilometraje, :Tarjeta, :PosicionCarga, :Cantidad, :Precio, :Importe, :ImpuestoImporte,
        :ImpuestoPorcentaje, :CuentaContable, :ManualAutomatico, :Facturado, :EnIngresos, :Auditado, :FacturaID,
        :ProductoID, :GasolineroID, :ClienteID, :VehiculoID, :IEPS, :Rendimiento, :UsuarioID, :FechaServidor,
        :ConsumoID)

-- @command spInsertaConsumo2
INSERT INTO Consumo (SecuenciaVenta, Serie, EstacionID, FechaMovimiento, FechaCarga, Ejercicio, Periodo, Dia, Turno,
                     Kilometraje, Tarjeta, PosicionCarga, Cantidad, Precio, Importe, ImpuestoImporte,
                     ImpuestoPorcentaje, CuentaContable, ManualAutomatico, Facturado, EnIngresos, Auditado, FacturaID,
                     ProductoID, GasolineroID, ClienteID, VehiculoID, IEPS, Rendimiento, UsuarioID, FechaServidor,
                     ConsumoID, AuthCode)
VALUES (:SecuenciaVenta, :Serie, :EstacionID, :FechaMovimiento, :FechaCarga, :Ejercicio, :Periodo, :Dia, :Turno,
        :Kilometraje, :Tarjeta, :PosicionCarga, :Cantidad, :Precio, :Importe, :ImpuestoImporte,
        :ImpuestoPorcentaje, :CuentaContable, :ManualAutomatico, :Facturado, :EnIngresos, :Auditado, :FacturaID,
        :ProductoID, :GasolineroID, :ClienteID, :VehiculoID, :IEPS, :Rendimiento, :UsuarioID, :FechaServidor,
        :ConsumoID, :AuthCode)

-- @dataset BuscaClienteEmpresaDebito
-- The station's company customer and the first of its vehicles (lowest VehiculoID), which the
-- company-debit row is charged to; no row when the station has no company customer with a vehicle.
SELECT Estacion.ClienteID, Vehiculo.VehiculoID
FROM Estacion JOIN Vehiculo ON Vehiculo.ClienteID = Estacion.ClienteID
WHERE Estacion.EstacionID = :EstacionID AND Estacion.ClienteID <> 0
ORDER BY Vehiculo.VehiculoID
LIMIT 1

-- @dataset spDatosVerifica
-- Whether the vehicle's customer keeps products above 3 out of the running totals, and the
-- odometer of the vehicle's latest fuel load.
SELECT COALESCE((SELECT Cliente.AfectarHistorico FROM Vehiculo JOIN Cliente ON Cliente.ClienteID = Vehiculo.ClienteID
                 WHERE Vehiculo.VehiculoID = :VehiculoID), 0) AS AfectarHistorico,
       COALESCE((SELECT Kilometraje FROM Consumo WHERE VehiculoID = :VehiculoID AND ProductoID < 4
                 ORDER BY FechaCarga DESC, ConsumoID DESC LIMIT 1), 0) AS KMS

-- @dataset spDatosVerificaReferencia
-- The same for the vehicle of a reference (the lowest VehiculoID when several carry the text).
SELECT COALESCE((SELECT Cliente.AfectarHistorico FROM Vehiculo JOIN Cliente ON Cliente.ClienteID = Vehiculo.ClienteID
                 WHERE Vehiculo.VehiculoID = Ref.VehiculoID), 0) AS AfectarHistorico,
       COALESCE((SELECT Kilometraje FROM Consumo WHERE VehiculoID = Ref.VehiculoID AND ProductoID < 4
                 ORDER BY FechaCarga DESC, ConsumoID DESC LIMIT 1), 0) AS KMS
FROM (SELECT MIN(VehiculoID) AS VehiculoID FROM Referencia
      WHERE Referencia = :Referencia AND Referencia <> '') AS Ref

-- @dataset spDatosVerifica1
SELECT Kilometraje FROM Consumo WHERE VehiculoID = :VehiculoID AND ProductoID < 4
ORDER BY FechaCarga DESC, ConsumoID DESC
LIMIT 1

-- @dataset BuscaClienteXVehiculo
SELECT ClienteID FROM Vehiculo WHERE VehiculoID = :VehiculoID

-- @command spActualizaHistorial
-- Adds a load to the running totals of its vehicle. The operation decides from its clock which
-- periods the load falls in (EnMes, EnSemana, EnDia: 1 or 0); the shift always counts. A load of
-- the current day also counts as a load and clears the vehicle's message.
UPDATE Vehiculo SET
    ActualLTTurno = COALESCE(ActualLTTurno, 0) + CAST(:Cantidad AS NUMERIC),
    ActualMNTurno = COALESCE(ActualMNTurno, 0) + CAST(:Importe AS NUMERIC),
    ActualLTDia = COALESCE(ActualLTDia, 0) + CASE WHEN CAST(:EnDia AS INTEGER) = 1 THEN CAST(:Cantidad AS NUMERIC) ELSE 0 END,
    ActualMNDia = COALESCE(ActualMNDia, 0) + CASE WHEN CAST(:EnDia AS INTEGER) = 1 THEN CAST(:Importe AS NUMERIC) ELSE 0 END,
    ActualCargas = COALESCE(ActualCargas, 0) + CASE WHEN CAST(:EnDia AS INTEGER) = 1 THEN 1 ELSE 0 END,
    Mensaje = CASE WHEN CAST(:EnDia AS INTEGER) = 1 THEN '' ELSE Mensaje END,
    ActualLTSemana = COALESCE(ActualLTSemana, 0) + CASE WHEN CAST(:EnSemana AS INTEGER) = 1 THEN CAST(:Cantidad AS NUMERIC) ELSE 0 END,
    ActualMNSemana = COALESCE(ActualMNSemana, 0) + CASE WHEN CAST(:EnSemana AS INTEGER) = 1 THEN CAST(:Importe AS NUMERIC) ELSE 0 END,
    ActualLTMes = COALESCE(ActualLTMes, 0) + CASE WHEN CAST(:EnMes AS INTEGER) = 1 THEN CAST(:Cantidad AS NUMERIC) ELSE 0 END,
    ActualMNMes = COALESCE(ActualMNMes, 0) + CASE WHEN CAST(:EnMes AS INTEGER) = 1 THEN CAST(:Importe AS NUMERIC) ELSE 0 END
WHERE ClienteID = :ClienteID AND VehiculoID = :VehiculoID AND GasolineroID = :GasolineroID

-- @command Insert_dbo.BitacoraSistema
INSERT INTO BitacoraSistema (BitacoraSistemaID, Fecha, Sistema, EstacionID, TurnoID, ClienteID, Mensaje, OpcionID)
VALUES (:BitacoraSistemaID, :Fecha, :Sistema, :EstacionID, :TurnoID, :ClienteID, :Mensaje, :OpcionID)

-- @dataset BuscaCorreoConsumoCliente
SELECT CorreoConsumo FROM Cliente WHERE ClienteID = :ClienteID
