-- @dataset spFolio
-- Draws the next number of the counter (Campo, Serie) in one atomic statement: a counter that
-- does not exist yet is created and gives 1; an existing one gives its stored number and keeps
-- that number plus one.
INSERT INTO Folio (Campo, Serie, Folio) VALUES (:Campo, :Serie, 2)
ON CONFLICT (Campo, Serie) DO UPDATE SET Folio = Folio.Folio + 1
RETURNING Folio - 1 AS Folio;
