// Client data service facade and runtime state live here.
