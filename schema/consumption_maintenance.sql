-- Maintenance of recorded consumptions: ticket checks, removal from the liquidation, the audited
-- change and deletion with their audit trail, the odometer of the last load, the change of
-- customer and the stored performance.

-- @dataset spValidaConsumo
SELECT SecuenciaVenta FROM Consumo
WHERE SecuenciaVenta = :SecuenciaVenta AND Serie = :Serie AND EstacionID = :EstacionID

-- @dataset spBuscaConsumo
SELECT Facturado, Serie FROM Consumo
WHERE SecuenciaVenta = :TramaID AND EstacionID = :EstacionID AND ClienteID = :ClienteID
  AND VehiculoID = :VehiculoID AND Turno = :TurnoID
ORDER BY ConsumoID

-- @command Liq_EliminaConsumo
-- The check of the caller is restated, so that a row invoiced in the meantime stays.
DELETE FROM Consumo
WHERE EstacionID = :EstacionID AND ClienteID = :ClienteID AND VehiculoID = :VehiculoID
  AND SecuenciaVenta = :TramaID AND Turno = :TurnoID AND Serie = :Serie
  AND NOT (Serie = 'CT' AND Facturado <> 0)

-- @dataset AuditoriaConsumo
-- The columns of a recorded sale but its key, for the audit images.
SELECT SecuenciaVenta, Serie, EstacionID, FechaMovimiento, FechaCarga, Ejercicio, Periodo, Dia, Turno,
       Kilometraje, Tarjeta, PosicionCarga, Cantidad, Precio, Importe, ImpuestoImporte, ImpuestoPorcentaje,
       CuentaContable, ManualAutomatico, Facturado, EnIngresos, Auditado, FacturaID, ProductoID, GasolineroID,
       ClienteID, VehiculoID, IEPS, Rendimiento, UsuarioID, FechaServidor
FROM Consumo
WHERE SecuenciaVenta = :SecuenciaVenta AND EstacionID = :EstacionID AND FechaServidor = :FechaServidor

-- @command UpdateConsumo
UPDATE Consumo
SET EstacionID = :EstacionID, FechaMovimiento = :FechaMovimiento, FechaCarga = :FechaCarga,
    Kilometraje = :Kilometraje, PosicionCarga = :PosicionCarga, Cantidad = :Cantidad, Precio = :Precio,
    Importe = :Importe, IEPS = :IEPS, ProductoID = :ProductoID, Ejercicio = :Ejercicio, Periodo = :Periodo,
    Dia = :Dia
WHERE SecuenciaVenta = :SecuenciaVenta AND EstacionID = :Estacion AND FechaServidor = :FechaServidor

-- @command DeleteConsumo
DELETE FROM Consumo
WHERE SecuenciaVenta = :SecuenciaVenta AND EstacionID = :EstacionID AND FechaServidor = :FechaServidor

-- @command Insert_dbo.BitacoraAuditoria
-- The images are bytes. PostgreSQL receives them as hex digits; SQLite receives the bytes with
-- one more byte after them (text parameters lose their trailing blanks), cut off here.
-- @dialect sqlite
INSERT INTO BitacoraAuditoria (BitacoraAuditoriaID, Fecha, OpcionID, ValorAnteriorStream, ValorAnteriorchecksum,
                               ValorNuevoStream, ValorNuevochecksum, Version)
VALUES (:BitacoraAuditoriaID, :Fecha, :OpcionID,
        substr(CAST(:ValorAnteriorStream AS BLOB), 1, length(CAST(:ValorAnteriorStream AS BLOB)) - 1),
        :ValorAnteriorchecksum,
        substr(CAST(:ValorNuevoStream AS BLOB), 1, length(CAST(:ValorNuevoStream AS BLOB)) - 1),
        :ValorNuevochecksum, :Version)
-- @dialect postgresql
INSERT INTO BitacoraAuditoria (BitacoraAuditoriaID, Fecha, OpcionID, ValorAnteriorStream, ValorAnteriorchecksum,
                               ValorNuevoStream, ValorNuevochecksum, Version)
VALUES (:BitacoraAuditoriaID, :Fecha, :OpcionID, decode(CAST(:ValorAnteriorStream AS text), 'hex'),
        :ValorAnteriorchecksum, decode(CAST(:ValorNuevoStream AS text), 'hex'), :ValorNuevochecksum, :Version)

-- @command spUpdateConsumoKM
UPDATE Consumo SET Kilometraje = :Kilometraje
WHERE SecuenciaVenta = :SecuenciaVenta AND EstacionID = :EstacionID AND FechaServidor = :FechaServidor

-- @command spCambiaClienteConsumo
UPDATE Consumo SET ClienteID = :ClienteID, VehiculoID = :VehiculoID
WHERE EstacionID = :EstacionID AND SecuenciaVenta = :SecuenciaVenta AND Serie = :Serie

-- @dataset spRendimiento
SELECT Rendimiento FROM Consumo WHERE EstacionID = :EstacionID AND SecuenciaVenta = :TicketID AND Serie = 'C'
