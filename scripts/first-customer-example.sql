-- A first customer, one vehicle and its card, after scripts/catalogues-example.sql (its station
-- owner 9000 and products 1 to 3). Replace the values with the site's own and load it once, on
-- SQLite
--   sqlite3 run/Zelvantas.db < scripts/first-customer-example.sql
-- or on PostgreSQL
--   psql -h 127.0.0.1 -U zelvantas -d Zelvantas -f scripts/first-customer-example.sql
-- The card a station reads is the Referencia of type 1: purchase form "0001", station owner
-- "9000" and the vehicle in 8 digits. The vehicle is open all day every day, without limits, 10
-- loads a day, PIN 1234, products 1, 2 and 3 ("123"). docs/fleet-schema.md lists every column.
BEGIN;

INSERT INTO TipoReferencia (TipoReferenciaID, Nombre) VALUES (1, 'TARJETA');

INSERT INTO Cliente (ClienteID, GasolineroID, Nombre, RazonSocial, Domicilio, Ciudad, RFC, CuentaContable,
                     PlazoPago, Estatus, FechaIngreso, LimiteCredito, FormaPagoID, FormaCompraID, TarjetaID,
                     CuponFeria, AfectarHistorico, CorreoConsumo, ClasificacionCupon, Externos) VALUES
    (1, 9000, 'TRANSPORTES EJEMPLO', 'TRANSPORTES EJEMPLO SA DE CV', 'CALLE 1', 'MONTERREY', 'TEJ010101AA1', '1105-001',
     30, 'A', '2026-01-01 00:00:00.000', 50000, 2, 1, 1, 0, 0, '', 1, '0');

INSERT INTO Vehiculo (VehiculoID, ClienteID, GasolineroID, Nombre, Identificacion, Departamento, CentroCostos,
                      NumeroEconomico, NIP, Estatus, CargasMaximas, FechaAlta, FechaExpira, Clasificacion,
                      ProductoAutorizado, Lunes, Martes, Miercoles, Jueves, Viernes, Sabado, Domingo) VALUES
    (1, 1, 9000, 'TRACTO 1', 'ABC-0001', '', '', 'E-0001', '1234', 'A', 10, '2026-01-01 00:00:00.000',
     '2027-12-31 00:00:00.000', 7, '123', '111111111111111111111111', '111111111111111111111111',
     '111111111111111111111111', '111111111111111111111111', '111111111111111111111111',
     '111111111111111111111111', '111111111111111111111111');

INSERT INTO VehiculoProducto (VehiculoID, ProductoID) VALUES (1, 1), (1, 2), (1, 3);

INSERT INTO Referencia (VehiculoID, TipoReferenciaID, Referencia) VALUES (1, 1, '0001900000000001');

COMMIT;
