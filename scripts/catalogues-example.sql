-- The catalogues a fresh database needs before stations can load fuel: the station owner (its
-- GasolineroID is the key GasolineroID of Tavrin.INI), its stations, the products and the purchase
-- forms of the customers. Replace the values with the site's own and load it once, on SQLite
--   sqlite3 run/Zelvantas.db < scripts/catalogues-example.sql
-- or on PostgreSQL
--   psql -h 127.0.0.1 -U zelvantas -d Zelvantas -f scripts/catalogues-example.sql
-- Customers, vehicles and cards follow through the administrative clients (docs/fleet-schema.md
-- lists every column).
BEGIN;

INSERT INTO Gasolinero (GasolineroID, Nombre, Domicilio, RFC, IVA) VALUES
    (9000, 'GASOLINERA EJEMPLO', 'AV. PRINCIPAL 1', 'GEJ010101AB1', 16);

INSERT INTO Estacion (EstacionID, Nombre, RazonSocial, RFC, ClavePemex, Estatus, IVA, GasolineroID, ClienteID) VALUES
    (1, 'ESTACION CENTRO', 'GASOLINERA EJEMPLO', 'GEJ010101AB1', 'E00001', 'A', 16, 9000, 0);

INSERT INTO Producto (ProductoID, Descripcion, Precio, PorcentajeImpuesto, IEPS, IEPSEstimulo) VALUES
    (1, 'MAGNA', 21.50, 16, 0, 0),
    (2, 'PREMIUM', 23.10, 16, 0, 0),
    (3, 'DIESEL', 22.80, 16, 0, 0);

INSERT INTO FormaCompra (FormaCompraID, Nombre) VALUES
    (1, 'CREDITO'), (2, 'DEBITO'), (5, 'PREPAGO');

COMMIT;
