-- @dataset spFolio
-- Draws the next number of the counter (Campo, Serie) in one atomic statement: a counter that
-- does not exist yet is created and gives 1; an existing one gives its stored number and keeps
-- that number plus one.
INSERT INTO Folio (Campo, Serie, Folio) VALUES (:Campo, :Serie, 2)
ON CONFLICT (Campo, Serie) DO UPDATE SET Folio = Folio.Folio + 1
RETURNING Folio - 1 AS Folio;

-- @dataset spFolioBloque
-- Draws :Cantidad consecutive numbers of the counter (Campo, Serie) at once and gives the first of
-- them, as spFolio does for one: a new counter gives 1 and keeps :Cantidad + 1.
INSERT INTO Folio (Campo, Serie, Folio) VALUES (:Campo, :Serie, 1 + :Cantidad)
ON CONFLICT (Campo, Serie) DO UPDATE SET Folio = Folio.Folio + :Cantidad
RETURNING Folio - :Cantidad AS Folio;

-- @command FolioAvanza
-- SQLite's draw, in the caller's transaction: moves the counter (Campo, Serie) :Cantidad numbers
-- on; no row changed when the counter does not exist yet.
UPDATE Folio SET Folio = Folio + :Cantidad WHERE Campo = :Campo AND Serie = :Serie;

-- @command FolioNuevo
-- SQLite's draw from a counter that does not exist yet: it gives 1 to :Cantidad and keeps the
-- number after them.
INSERT INTO Folio (Campo, Serie, Folio) VALUES (:Campo, :Serie, 1 + :Cantidad);

-- @dataset FolioAvanzado
-- SQLite's draw after FolioAvanza: the first of the :Cantidad numbers it drew.
SELECT Folio - :Cantidad AS Folio FROM Folio WHERE Campo = :Campo AND Serie = :Serie;
