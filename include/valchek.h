#include "valchek/valchek.h" /* forwards to the SDK header */
