-- The fleet fixture: the rows that tests and the load generator start from, the same on both
-- databases. docs/fleet-fixture.md describes them; tests/support/fleet_fixture.hpp names them.
-- "Today" for these rows is Monday 2026-06-15, 10:30 (fixture::kHoy): tests that judge dates
-- set their clock to it.
--
-- Each script holds plain statements that both databases read alike; dates are written as the
-- data layer writes them.

-- @script Contadores
-- The key counters start above every key of the fixture.
INSERT INTO Folio (Campo, Serie, Folio) VALUES
    ('AutorizacionID', '', 1000), ('ConsumoID', '', 1000), ('CuponID', '', 1000),
    ('LoteCuponID', '', 1000), ('MovimientoID', '', 1000), ('Grupo', '', 1000),
    ('BitacoraSistemaID', '', 1000), ('BitacoraAuditoriaID', '', 1000),
    ('BitacoraReciboID', '', 1000), ('BitacoraID', '', 1000), ('BitacoraServicioID', '', 1000),
    ('FolioOtrosID', '', 1000), ('TicketID', '', 1000), ('CuponManualID', '', 1000),
    ('CuponVencidoID', '', 1000);

-- @script Catalogos
INSERT INTO Gasolinero (GasolineroID, Nombre, Domicilio, RFC, IVA) VALUES
    (9000, 'GASOLINERA ZELVANTAS DEMO', 'AV. REFORMA 100', 'GZD010101AB1', 16),
    (9100, 'SEGUNDO GASOLINERO', 'CALLE 2', 'SGA020202CD2', 16);

INSERT INTO Estacion (EstacionID, Nombre, RazonSocial, RFC, ClavePemex, Estatus, IVA, GasolineroID, ClienteID) VALUES
    (1, 'ESTACION CENTRO', 'GASOLINERA ZELVANTAS DEMO', 'GZD010101AB1', 'E01001', 'A', 16, 9000, 900),
    (2, 'ESTACION FRONTERA', 'GASOLINERA ZELVANTAS DEMO', 'GZD010101AB1', 'E01002', 'A', 8, 9000, 900),
    (3, 'ESTACION SUR', 'GASOLINERA ZELVANTAS DEMO', 'GZD010101AB1', 'E01003', 'A', 11, 9000, 0);

INSERT INTO Producto (ProductoID, Descripcion, Precio, PorcentajeImpuesto, IEPS, IEPSEstimulo) VALUES
    (1, 'MAGNA', 21.50, 16, 0.4500, 0.0500),
    (2, 'PREMIUM', 23.10, 16, 0.123456, 0),
    (3, 'DIESEL', 22.80, 16, 0.3500, 0.0250),
    (7, 'ACEITE', 150.00, 16, 0, 0),
    (10, 'ADITIVO', 85.00, 16, 0, 0);

INSERT INTO FormaCompra (FormaCompraID, Nombre) VALUES
    (1, 'CREDITO'), (2, 'DEBITO'), (5, 'PREPAGO');

INSERT INTO TipoReferencia (TipoReferenciaID, Nombre) VALUES
    (1, 'TARJETA'), (2, 'TARJETA 0097'), (3, 'TARJETA 0098'), (4, 'MANUAL');

-- @script Clientes
INSERT INTO Cliente (ClienteID, GasolineroID, Nombre, RazonSocial, Domicilio, Ciudad, RFC, CuentaContable,
                     PlazoPago, Estatus, FechaIngreso, LimiteCredito, FormaPagoID, FormaCompraID, TarjetaID,
                     CuponFeria, AfectarHistorico, CorreoConsumo, ClasificacionCupon, Externos) VALUES
    (100, 9000, 'TRANSPORTES ACTIVOS', 'TRANSPORTES ACTIVOS SA DE CV', 'CALLE 1', 'MONTERREY', 'TAC010101AA1', '1105-100',
     30, 'A', '2025-01-01 00:00:00.000', 50000, 2, 1, 1, 1, 0, 'flota@example.com', 1.5, '1'),
    (101, 9000, 'CLIENTE INACTIVO', 'CLIENTE INACTIVO SA', '', '', 'CIN010101AA1', '1105-101',
     30, 'I', '2025-01-01 00:00:00.000', 10000, 2, 1, 0, 0, 0, '', 0, ''),
    (102, 9000, 'CLIENTE CANCELADO', 'CLIENTE CANCELADO SA', '', '', 'CCA010101AA1', '1105-102',
     30, 'C', '2025-01-01 00:00:00.000', 10000, 2, 1, 0, 0, 0, '', 0, ''),
    (103, 9000, 'CLIENTE BLOQUEADO', 'CLIENTE BLOQUEADO SA', '', '', 'CBL010101AA1', '1105-103',
     30, 'B', '2025-01-01 00:00:00.000', 10000, 2, 1, 0, 0, 0, '', 0, ''),
    (104, 9000, 'CLIENTE CREDITO BAJO', 'CLIENTE CREDITO BAJO SA', '', '', 'CCB010101AA1', '1105-104',
     15, 'A', '2025-01-01 00:00:00.000', 300, 2, 2, 0, 0, 0, '', 0, '1'),
    (105, 9000, 'CLIENTE SIN CREDITO', 'CLIENTE SIN CREDITO SA', '', '', 'CSC010101AA1', '1105-105',
     0, 'A', '2025-01-01 00:00:00.000', 0.5, 2, 5, 0, 0, 0, '', 0, ''),
    (106, 9000, 'CLIENTE AFECTA HISTORICO', 'CLIENTE AFECTA HISTORICO SA', '', '', 'CAH010101AA1', '1105-106',
     30, 'A', '2025-01-01 00:00:00.000', 20000, 1, 1, 0, 0, 1, '', 0, ''),
    (107, 9000, 'CLIENTE FACTURA VENCIDA', 'CLIENTE FACTURA VENCIDA SA', '', '', 'CFV010101AA1', '1105-107',
     30, 'A', '2025-01-01 00:00:00.000', 20000, 2, 1, 0, 0, 0, '', 0, ''),
    (108, 9000, 'CLIENTE SALDO UNO', 'CLIENTE SALDO UNO SA', '', '', 'CSU010101AA1', '1105-108',
     30, 'A', '2025-01-01 00:00:00.000', 20000, 2, 1, 0, 0, 0, '', 0, ''),
    (900, 9000, 'EMPRESA GASOLINERA', 'GASOLINERA ZELVANTAS DEMO', 'AV. REFORMA 100', 'MONTERREY', 'GZD010101AB1', '1105-900',
     0, 'A', '2025-01-01 00:00:00.000', 0, 2, 1, 0, 0, 0, '', 0, '');

-- @script Vehiculos
-- Every vehicle starts active, open all day, without limits, PIN "1234", no security digit,
-- ten loads a day, all fuels, valid through 2027; the statements after the insert make each
-- special case.
INSERT INTO Vehiculo (VehiculoID, ClienteID, GasolineroID, Nombre, Identificacion, Departamento, CentroCostos,
                      NumeroEconomico, NIP, Estatus, CargasMaximas, FechaAlta, FechaExpira, Clasificacion,
                      ProductoAutorizado) VALUES
    (1001, 100, 9000, 'TRACTO 1001', 'ABC-1001', 'LOGISTICA', 'CC-01', 'E-1001', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1002, 100, 9000, 'UNIDAD INACTIVA', 'ABC-1002', 'LOGISTICA', 'CC-01', 'E-1002', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1003, 100, 9000, 'UNIDAD CANCELADA', 'ABC-1003', 'LOGISTICA', 'CC-01', 'E-1003', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1004, 100, 9000, 'UNIDAD BLOQUEADA', 'ABC-1004', 'LOGISTICA', 'CC-01', 'E-1004', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1005, 100, 9000, 'UNIDAD EXPIRADA', 'ABC-1005', 'LOGISTICA', 'CC-01', 'E-1005', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1006, 100, 9000, 'UNIDAD EXPIRA HOY', 'ABC-1006', 'LOGISTICA', 'CC-01', 'E-1006', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1007, 100, 9000, 'UNIDAD LITROS DIA', 'ABC-1007', 'LOGISTICA', 'CC-01', 'E-1007', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1008, 100, 9000, 'UNIDAD IMPORTE MES', 'ABC-1008', 'LOGISTICA', 'CC-01', 'E-1008', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1009, 100, 9000, 'UNIDAD HORARIO', 'ABC-1009', 'LOGISTICA', 'CC-01', 'E-1009', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1010, 100, 9000, 'UNIDAD ODOMETRO', 'ABC-1010', 'LOGISTICA', 'CC-01', 'E-1010', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1011, 100, 9000, 'UNIDAD CARGAS AGOTADAS', 'ABC-1011', 'LOGISTICA', 'CC-01', 'E-1011', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1012, 100, 9000, 'UNIDAD SIN CARGAS', 'ABC-1012', 'LOGISTICA', 'CC-01', 'E-1012', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1013, 100, 9000, 'UNIDAD MAGNA DIESEL', 'ABC-1013', 'LOGISTICA', 'CC-01', 'E-1013', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1014, 100, 9000, 'UNIDAD CON LIMITES', 'ABC-1014', 'LOGISTICA', 'CC-01', 'E-1014', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1015, 100, 9000, 'UNIDAD DIGITO', 'ABC-1015', 'LOGISTICA', 'CC-01', 'E-1015', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1016, 100, 9000, 'UNIDAD ARO DIAGONAL', 'ABC-1016', 'LOGISTICA', 'CC-01', 'E-1016', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1017, 101, 9000, 'UNIDAD CLIENTE INACTIVO', 'ABC-1017', '', '', 'E-1017', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1018, 104, 9000, 'UNIDAD CREDITO BAJO', 'ABC-1018', '', '', 'E-1018', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1019, 105, 9000, 'UNIDAD SIN CREDITO', 'ABC-1019', '', '', 'E-1019', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1020, 106, 9000, 'UNIDAD AFECTA HISTORICO', 'ABC-1020', '', '', 'E-1020', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1021, 107, 9000, 'UNIDAD FACTURA VENCIDA', 'ABC-1021', '', '', 'E-1021', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1022, 100, 9000, 'UNIDAD SIN REFERENCIA', 'ABC-1022', 'LOGISTICA', 'CC-01', 'E-1022', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1023, 100, 9000, 'UNIDAD HORA EN BLANCO', 'ABC-1023', 'LOGISTICA', 'CC-01', 'E-1023', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1024, 108, 9000, 'UNIDAD SALDO UNO', 'ABC-1024', '', '', 'E-1024', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1025, 102, 9000, 'UNIDAD CLIENTE CANCELADO', 'ABC-1025', '', '', 'E-1025', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (1026, 103, 9000, 'UNIDAD CLIENTE BLOQUEADO', 'ABC-1026', '', '', 'E-1026', '1234', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 7, '123'),
    (9001, 900, 9000, 'EMPRESA DEBITO', 'EMP-9001', '', '', 'E-9001', '0000', 'A', 10, '2025-01-01 00:00:00.000', '2027-12-31 00:00:00.000', 0, '123');
UPDATE Vehiculo SET Lunes = '111111111111111111111111', Martes = '111111111111111111111111',
    Miercoles = '111111111111111111111111', Jueves = '111111111111111111111111',
    Viernes = '111111111111111111111111', Sabado = '111111111111111111111111',
    Domingo = '111111111111111111111111';
UPDATE Vehiculo SET Estatus = 'I', FechaInactiva = '2026-05-01 00:00:00.000' WHERE VehiculoID = 1002;
UPDATE Vehiculo SET Estatus = 'C', FechaCancelacion = '2026-05-01 00:00:00.000' WHERE VehiculoID = 1003;
UPDATE Vehiculo SET Estatus = 'B', FechaBloqueada = '2026-05-01 00:00:00.000' WHERE VehiculoID = 1004;
UPDATE Vehiculo SET FechaExpira = '2026-06-14 00:00:00.000' WHERE VehiculoID = 1005;
UPDATE Vehiculo SET FechaExpira = '2026-06-15 00:00:00.000' WHERE VehiculoID = 1006;
UPDATE Vehiculo SET LimiteLTDia = 100, ActualLTDia = 100 WHERE VehiculoID = 1007;
UPDATE Vehiculo SET LimiteLTDia = 100, ActualLTDia = 100, LimiteMNMes = 5000, ActualMNMes = 5000 WHERE VehiculoID = 1008;
-- Open from 08:00 to 17:59 every day.
UPDATE Vehiculo SET Lunes = '000000001111111111000000', Martes = '000000001111111111000000',
    Miercoles = '000000001111111111000000', Jueves = '000000001111111111000000',
    Viernes = '000000001111111111000000', Sabado = '000000001111111111000000',
    Domingo = '000000001111111111000000' WHERE VehiculoID = 1009;
UPDATE Vehiculo SET Odometro = 1, RangoOdometro = 500 WHERE VehiculoID = 1010;
UPDATE Vehiculo SET CargasMaximas = 3, ActualCargas = 3 WHERE VehiculoID = 1011;
UPDATE Vehiculo SET CargasMaximas = 0 WHERE VehiculoID = 1012;
UPDATE Vehiculo SET ProductoAutorizado = '13' WHERE VehiculoID = 1013;
UPDATE Vehiculo SET LimiteLTTurno = 80, LimiteLTDia = 50, LimiteLTSemana = 300, LimiteLTMes = 1000,
    LimiteMNTurno = 1600, LimiteMNDia = 1000, LimiteMNSemana = 6000, LimiteMNMes = 20000,
    ActualLTTurno = 20, ActualLTDia = 20, ActualLTSemana = 120, ActualLTMes = 400,
    ActualMNTurno = 400, ActualMNDia = 400, ActualMNSemana = 2500, ActualMNMes = 8000, ActualCargas = 2
    WHERE VehiculoID = 1014;
UPDATE Vehiculo SET DigitoSeguridad = 7 WHERE VehiculoID = 1015;
UPDATE Vehiculo SET ARO = 'R-22.5' WHERE VehiculoID = 1001;
UPDATE Vehiculo SET ARO = '/' WHERE VehiculoID = 1016;
-- A blank at 10:00, the fixture's hour: the rules engine lets it pass, the card check refuses it.
UPDATE Vehiculo SET Lunes = '1111111111 1111111111111', Martes = '1111111111 1111111111111',
    Miercoles = '1111111111 1111111111111', Jueves = '1111111111 1111111111111',
    Viernes = '1111111111 1111111111111', Sabado = '1111111111 1111111111111',
    Domingo = '1111111111 1111111111111' WHERE VehiculoID = 1023;

INSERT INTO VehiculoProducto (VehiculoID, ProductoID) VALUES (1001, 1), (1001, 2), (1001, 3), (1013, 1), (1013, 3);

-- @script Referencias
-- A card of type 1 for every vehicle but 1022: the customer's purchase form, the station owner
-- and the vehicle ("0001" "9000" "00001001"); vehicle 1001 also has one of each other type.
INSERT INTO Referencia (VehiculoID, TipoReferenciaID, Referencia) VALUES
    (1001, 1, '0001900000001001'), (1001, 2, '0097900000001001'), (1001, 3, '0098900000001001'),
    (1001, 4, 'TAG-1001'),
    (1002, 1, '0001900000001002'), (1003, 1, '0001900000001003'), (1004, 1, '0001900000001004'),
    (1005, 1, '0001900000001005'), (1006, 1, '0001900000001006'), (1007, 1, '0001900000001007'),
    (1008, 1, '0001900000001008'), (1009, 1, '0001900000001009'), (1010, 1, '0001900000001010'),
    (1011, 1, '0001900000001011'), (1012, 1, '0001900000001012'), (1013, 1, '0001900000001013'),
    (1014, 1, '0001900000001014'), (1015, 1, '0001900000001015'), (1016, 1, '0001900000001016'),
    (1017, 1, '0001900000001017'), (1018, 1, '0002900000001018'), (1019, 1, '0005900000001019'),
    (1020, 1, '0001900000001020'), (1021, 1, '0001900000001021'), (1023, 1, '0001900000001023'),
    (1024, 1, '0001900000001024'), (1025, 1, '0001900000001025'), (1026, 1, '0001900000001026'),
    (9001, 1, '0001900000009001');

-- @script Consumos
-- Vehicle 1001: the newest load by server time (ConsumoID 2, odometer 10400) is not the newest
-- by load time (ConsumoID 3, odometer 10300); ConsumoID 4 is a non-fuel product.
INSERT INTO Consumo (ConsumoID, SecuenciaVenta, Serie, EstacionID, FechaMovimiento, FechaCarga, Ejercicio, Periodo, Dia,
                     Turno, Kilometraje, Tarjeta, PosicionCarga, Cantidad, Precio, Importe, ImpuestoImporte,
                     ImpuestoPorcentaje, ManualAutomatico, Facturado, FacturaID, ProductoID, GasolineroID, ClienteID,
                     VehiculoID, IEPS, Rendimiento, FechaServidor, AuthCode) VALUES
    (1, 501, 'C', 1, '2026-06-10 00:00:00.000', '2026-06-10 08:00:00.000', 2026, 6, 10,
     1, 10000, '0001900000001001', 3, 40, 21.50, 860, 118.62, 16, 'A', 0, 0, 1, 9000, 100, 1001, 0.45, 0, '2026-06-10 08:01:00.000', 0),
    (2, 502, 'C', 1, '2026-06-12 00:00:00.000', '2026-06-12 09:00:00.000', 2026, 6, 12,
     1, 10400, '0001900000001001', 3, 30, 23.10, 693, 95.59, 16, 'A', 0, 0, 2, 9000, 100, 1001, 0.1235, 13.333, '2026-06-14 12:00:00.000', 0),
    (3, 503, 'C', 2, '2026-06-13 00:00:00.000', '2026-06-13 09:00:00.000', 2026, 6, 13,
     1, 10300, '0001900000001001', 1, 50, 22.80, 1140, 84.44, 8, 'A', 0, 0, 3, 9000, 100, 1001, 0.35, 6, '2026-06-13 09:05:00.000', 0),
    (4, 504, 'P', 1, '2026-06-14 00:00:00.000', '2026-06-14 10:00:00.000', 2026, 6, 14,
     1, 0, '0001900000001001', 3, 1, 150, 150, 20.69, 16, 'A', 0, 0, 7, 9000, 100, 1001, 0, 0, '2026-06-14 10:00:30.000', 0),
    (5, 601, 'CT', 1, '2026-06-01 00:00:00.000', '2026-06-01 07:00:00.000', 2026, 6, 1,
     2, 5000, '0001900000001014', 2, 20, 21.50, 430, 59.31, 16, 'M', 1, 77, 1, 9000, 100, 1014, 0.45, 0, '2026-06-01 07:00:10.000', 0),
    (6, 602, 'EXT', 1, '2026-06-14 00:00:00.000', '2026-06-14 11:00:00.000', 2026, 6, 14,
     2, 5200, '0001900000001014', 2, 10, 21.50, 215, 29.66, 16, 'A', 0, 0, 1, 9000, 100, 1014, 0.45, 20, '2026-06-14 11:00:05.000', 555),
    (7, 701, 'C', 1, '2026-05-20 00:00:00.000', '2026-05-20 12:00:00.000', 2026, 5, 20,
     1, 800, '0001900000001021', 4, 25, 21.50, 537.50, 74.14, 16, 'A', 0, 0, 1, 9000, 107, 1021, 0.45, 0, '2026-05-20 12:00:10.000', 0);

INSERT INTO ConsumoImagen (Tipo, AutorizacionID, Imagen, ClienteID, VehiculoID, Ruta) VALUES
    (1, 555, NULL, 100, 1014, 'Imagenes/14062026/1/602/Foto_110005000.jpeg');

-- @script Autorizaciones
-- Pending: a card authorisation of vehicle 1014 at station 1 pump 3, the reservation of coupon
-- 12 in group 57, and a TRAXO authorisation of reference E77.
INSERT INTO Autorizacion (AutorizacionID, Fecha, Importe, Cantidad, ImporteCantidad, PosicionCarga, Referencia,
                          EstacionID, VehiculoID, ClienteID, GasolineroID, Tipo, Odometro) VALUES
    (1, '2026-06-15 10:00:00.000', 500, 23.2558, 'I', 3, '0001900000001014', 1, 1014, 100, 9000, 1, 5300),
    (2, '2026-06-15 10:05:00.000', 100, 0, 'I', 4, '0005900000000012', 1, 12, 57, 9000, 2, 0),
    (3, '2026-06-15 10:10:00.000', 800, 0, 'I', 5, 'E77', 1, 1001, 100, 9000, 10, 0);

-- @script Cupones
-- Batch 1 active (valid through 2027-06-15) with a coupon in each state; batch 2 cancelled, its
-- coupon "I"; batch 3 active but expired on 2026-06-10; batch 4 cancelled by the web service.
INSERT INTO LoteCupon (LoteCuponID, Fecha, Ejercicio, Periodo, Dia, FechaValido, Total, Status, EstacionID, ClienteID,
                       UsuarioID, FacturaID, TurnoID, UsuarioCanceloID, FechaCancelo) VALUES
    (1, '2026-06-15 09:00:00.000', 2026, 6, 15, '2027-06-15 00:00:00.000', 600, 'A', 1, 100, 1, 0, 1, 0, NULL),
    (2, '2026-05-01 09:00:00.000', 2026, 5, 1, '2027-05-01 00:00:00.000', 100, 'C', 1, 100, 1, 0, 1, 1, '2026-05-02 09:00:00.000'),
    (3, '2025-06-10 09:00:00.000', 2025, 6, 10, '2026-06-10 00:00:00.000', 150, 'A', 1, 100, 1, 0, 1, 0, NULL),
    (4, '2026-04-01 09:00:00.000', 2026, 4, 1, '2027-04-01 00:00:00.000', 100, 'X', 1, 104, -1, 0, 0, 0, '2026-04-02 09:00:00.000');

INSERT INTO Cupon (CuponID, Importe, FechaValido, VolumenImporte, Status, Barras, ClienteID, EstacionID, LoteCuponID,
                   Referencia, TipoCupon, Serie, Folio, FechaConsumo, ConsumoEstacionID, ConsumoSecuencia,
                   ConsumoTurnoID, ConsumoBombaID, ConsumoImporte, UsuarioCanceloID, FechaCancelo) VALUES
    (10, 100, '2027-06-15 00:00:00.000', 'I', 'A', '0005900000000010', 100, 1, 1, 'CUPON ACTIVO', 0, 'A', 7001, NULL, 0, 0, 0, 0, 0, 0, NULL),
    (11, 100, '2027-06-15 00:00:00.000', 'I', 'C', '0005900000000011', 100, 1, 1, 'CUPON CONSUMIDO', 0, 'A', 7002, '2026-06-15 09:30:00.000', 1, 801, 1, 2, 100, 0, NULL),
    (12, 100, '2027-06-15 00:00:00.000', 'I', 'A', '0005900000000012', 100, 1, 1, 'CUPON RESERVADO', 0, 'A', 7003, NULL, 0, 0, 0, 0, 0, 0, NULL),
    (13, 100, '2027-06-15 00:00:00.000', 'I', 'X', '0005900000000013', 100, 1, 1, 'CUPON CANCELADO', 0, 'A', 7004, NULL, 0, 0, 0, 0, 0, 1, '2026-06-15 09:45:00.000'),
    (14, 200, '2027-06-15 00:00:00.000', 'I', 'A', '0005900000000014', 100, 1, 1, 'CUPON SOLO CAJA', 1, 'A', 7005, NULL, 0, 0, 0, 0, 0, 0, NULL),
    (20, 100, '2027-05-01 00:00:00.000', 'I', 'I', '0005900000000020', 100, 1, 2, 'CUPON DE LOTE CANCELADO', 0, 'B', 7006, NULL, 0, 0, 0, 0, 0, 1, '2026-05-02 09:00:00.000'),
    (30, 100, '2026-06-10 00:00:00.000', 'I', 'A', '0005900000000030', 100, 1, 3, 'CUPON CADUCADO', 0, 'C', 7007, NULL, 0, 0, 0, 0, 0, 0, NULL),
    (31, 50, '2026-06-10 00:00:00.000', 'I', 'A', '0005900000000031', 100, 1, 3, 'CUPON CADUCADO', 0, 'C', 7008, NULL, 0, 0, 0, 0, 0, 0, NULL),
    (40, 100, '2027-04-01 00:00:00.000', 'I', 'X', '0005900000000040', 104, 1, 4, 'CUPON WEB CANCELADO', 0, '', 9001, NULL, 0, 0, 0, 0, 0, 0, '2026-04-02 09:00:00.000');

-- @script Cuentas por cobrar
-- Customer 100: an invoice due on 2026-07-15 (not overdue). Customer 107: an invoice overdue
-- since 2026-06-01 with 1500 still open after a receipt of 500. Customer 108: an overdue
-- invoice whose open balance is exactly 1.
INSERT INTO Movimiento (MovimientoID, FechaMovimiento, FechaVencimiento, Referencia, Ejercicio, Periodo, CargoAbono,
                        Cargo, Abono, FechaRegistro, Origen, AfectaSaldos, TipoMovimientoID, UsuarioID, ClienteID) VALUES
    (1, '2026-06-15 00:00:00.000', '2026-07-15 00:00:00.000', 'FACTURA A-100', 2026, 6, 'C', 1000, 0, '2026-06-15 00:00:00.000', 'FAC', 1, 'FAC', 1, 100),
    (2, '2026-05-02 00:00:00.000', '2026-06-01 00:00:00.000', 'FACTURA A-107', 2026, 5, 'C', 2000, 0, '2026-05-02 00:00:00.000', 'FAC', 1, 'FAC', 1, 107),
    (3, '2026-06-05 00:00:00.000', '2026-06-05 00:00:00.000', 'RECIBO 1', 2026, 6, 'A', 0, 500, '2026-06-05 00:00:00.000', 'REC', 1, 'REC', 1, 107),
    (4, '2026-05-02 00:00:00.000', '2026-06-01 00:00:00.000', 'FACTURA A-108', 2026, 5, 'C', 1, 0, '2026-05-02 00:00:00.000', 'FAC', 1, 'FAC', 1, 108);

INSERT INTO SaldoDocumento (SaldoDocumentoID, Fecha, FechaVencimiento, Cargo, Abono, Referencia, ClienteID, MovimientoID, ReciboID, BancoID) VALUES
    (1, '2026-06-15 00:00:00.000', '2026-07-15 00:00:00.000', 1000, 0, 'FACTURA A-100', 100, 1, NULL, NULL),
    (2, '2026-05-02 00:00:00.000', '2026-06-01 00:00:00.000', 2000, 0, 'FACTURA A-107', 107, 2, NULL, NULL),
    (2, '2026-06-05 00:00:00.000', '2026-06-01 00:00:00.000', 0, 500, 'RECIBO 1', 107, 2, 1, 1),
    (3, '2026-05-02 00:00:00.000', '2026-06-01 00:00:00.000', 1, 0, 'FACTURA A-108', 108, 4, NULL, NULL);

INSERT INTO Recibo (ReciboID, Folio, FechaCaptura, Cheque, Referencia, Importe, BancoID, UsuarioID, MovimientoID,
                    FechaMovimiento, FechaAplicacion, ClienteID, EstacionID) VALUES
    (1, 1, '2026-06-05 10:00:00.000', 'CH-001', 'RECIBO 1', 500, 1, 1, 3, '2026-06-05 00:00:00.000', '2026-06-05 00:00:00.000', 107, 1);

-- @script Usuarios
-- Users 2 and 3 hold key cards (3 is not active); 1 and 4 hold none. User 2 gets option 1 of
-- its own and options 2 and 3 through group 10. The passwords ("secreto", "bomba", "turno",
-- "consulta") are stored hashed with 1,000 iterations, so a server starts without hashing them.
INSERT INTO Usuario (UsuarioID, Usuario, Clave, Nombre, Activo, Tarjeta, EstacionID) VALUES
    (1, 'ADMIN', 'PBKDF2-SHA256$1000$101112131415161718191A1B1C1D1E1F$1C80453C307B5480C043A2AD0A6B0F8C091712CB41BAECBECC5FE9B152EB43E6', 'ADMINISTRADOR', 1, '', 0),
    (2, 'DESPACHADOR', 'PBKDF2-SHA256$1000$202122232425262728292A2B2C2D2E2F$F543C0E2CB29D45146BB334D368E3153C92EFDCB0EA797176D963CBECB073297', 'JUAN PEREZ', 1, '1234567890123456', 1),
    (3, 'SUPERVISOR', 'PBKDF2-SHA256$1000$303132333435363738393A3B3C3D3E3F$0119F18B311230CB19CD25F3246064419FDAD361C4A13D6E7A2606E485AFAD26', 'MARIA LOPEZ', 0, '6543210987654321', 2),
    (4, 'CONSULTA', 'PBKDF2-SHA256$1000$404142434445464748494A4B4C4D4E4F$EF667E8CFF589441D240BF3B4CE24C1C9106553935A4A04D98F5ED0DAC81ED70', 'CONSULTA', 1, '', 0);

INSERT INTO Opcion (OpcionID, Descripcion) VALUES (1, 'CONSUMOS'), (2, 'CUPONES'), (3, 'FACTURAS');
INSERT INTO Acceso (OpcionID, UsuarioID) VALUES (1, 1), (2, 1), (3, 1), (1, 2);
INSERT INTO GrupoUsuario (GrupoID, UsuarioID) VALUES (10, 2);
INSERT INTO GrupoAcceso (GrupoID, OpcionID) VALUES (10, 2), (10, 3);

-- @script Cupones de validacion
-- Coupon validation: customer 110 (coupon classification 2) with batch 5, valid through today
-- (coupon 50), and batch 6, expired yesterday although its coupons' own dates lie years ahead
-- (60 active, 61 cancelled with its batch). A customer of their own keeps customer 100's credit
-- as it was.
INSERT INTO Cliente (ClienteID, GasolineroID, Nombre, RazonSocial, Domicilio, Ciudad, RFC, CuentaContable,
                     PlazoPago, Estatus, FechaIngreso, LimiteCredito, FormaPagoID, FormaCompraID, TarjetaID,
                     CuponFeria, AfectarHistorico, CorreoConsumo, ClasificacionCupon, Externos) VALUES
    (110, 9000, 'CLIENTE CUPONES', 'CLIENTE CUPONES SA', 'CALLE 10', 'SALTILLO', 'CCU010101AA1', '1105-110',
     30, 'A', '2025-01-01 00:00:00.000', 10000, 2, 1, 3, 0, 0, '', 2, '');
INSERT INTO LoteCupon (LoteCuponID, Fecha, Ejercicio, Periodo, Dia, FechaValido, Total, Status, EstacionID, ClienteID,
                       UsuarioID, FacturaID, TurnoID, UsuarioCanceloID, FechaCancelo) VALUES
    (5, '2025-06-15 09:00:00.000', 2025, 6, 15, '2026-06-15 00:00:00.000', 100, 'A', 1, 110, 1, 0, 1, 0, NULL),
    (6, '2025-06-14 09:00:00.000', 2025, 6, 14, '2026-06-14 00:00:00.000', 200, 'A', 1, 110, 1, 0, 1, 0, NULL);
INSERT INTO Cupon (CuponID, Importe, FechaValido, VolumenImporte, Status, Barras, ClienteID, EstacionID, LoteCuponID,
                   Referencia, TipoCupon, Serie, Folio, FechaConsumo, ConsumoEstacionID, ConsumoSecuencia,
                   ConsumoTurnoID, ConsumoBombaID, ConsumoImporte, UsuarioCanceloID, FechaCancelo) VALUES
    (50, 100, '2030-01-01 00:00:00.000', 'I', 'A', '0005900000000050', 110, 1, 5, 'CUPON VENCE HOY', 0, 'D', 7050, NULL, 0, 0, 0, 0, 0, 0, NULL),
    (60, 100, '2030-01-01 00:00:00.000', 'I', 'A', '0005900000000060', 110, 1, 6, 'CUPON LOTE VENCIDO', 0, 'D', 7060, NULL, 0, 0, 0, 0, 0, 0, NULL),
    (61, 100, '2030-01-01 00:00:00.000', 'I', 'I', '0005900000000061', 110, 1, 6, 'CUPON LOTE VENCIDO CANCELADO', 0, 'D', 7061, NULL, 0, 0, 0, 0, 0, 1, '2025-12-01 09:00:00.000');

-- Invoicing: an issuer and a CFDI 3.2 series with a wide folio range (the load generator's).
INSERT INTO FE_RazonSocial (RazonSocialID, RFC, Nombre, EstadoMX, RegimenFiscal, IVA) VALUES
    (90, 'GZD010101AB1', 'GASOLINERA ZELVANTAS DEMO', 'NUEVO LEON', 'REGIMEN GENERAL', 16);
INSERT INTO FE_Serie (SerieID, Serie, Folio, FolioInicial, FolioFinal, RazonSocialID, SATVersion, TipoComprobante) VALUES
    (90, 'LG', 1, 1, 100000000, 90, 3.2, 'ingreso');
