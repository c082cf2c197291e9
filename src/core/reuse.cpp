/*
 * Defines the one global REUSE, with its three switches on by default.
 */
#include "core/reuse.hpp"

ReuseSwitches REUSE;
