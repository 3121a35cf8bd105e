-- The probe: a POST of 5 bytes to /Bin on a connection of its own.
wrk.method = "POST"
wrk.path = "/Bin"
wrk.body = "probe"
wrk.headers["Connection"] = "close"
wrk.headers["Content-Type"] = "application/binary"
