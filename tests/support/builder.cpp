// Image builder (see builder.h).
