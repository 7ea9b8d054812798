# The property tests compare every code point with the same data files the tables come from.
target_compile_definitions(vel-core-tests PRIVATE VEL_UCD_DIR="${VEL_UCD_DIR}")
