// Keeps the program library non-empty while folders fill up.
