/* A library with no model of its own that needs the first test model
   library, found beside it: looking a model up through this library finds
   the models of the one it needs. */
int wrapper_marker(void) { return 1; }
