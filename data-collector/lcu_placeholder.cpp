// League client access lives here.
