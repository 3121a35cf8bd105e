-- Ticket batches: the sales a station hands over in one call. A ticket is known by its station,
-- series, number and the first 16 characters of its card text (as Consumo stores it).

-- @dataset BloqueaTicket
-- Taken first by the transaction that records a ticket of a batch, so that a resend and the
-- original check and record one after the other. On SQLite the transaction itself holds the write
-- lock from its start.
-- @dialect sqlite
SELECT CAST(:Clave AS TEXT) AS Clave
-- @dialect postgresql
SELECT CAST(:Clave AS text) AS Clave
FROM (SELECT pg_advisory_xact_lock(hashtext(CAST(:Clave AS text)))) AS espera
