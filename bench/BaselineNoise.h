#pragma once

class TRanrotWGenerator;

/** One draw of the generator through a call that the compiler cannot see into. */
long double baselineRandom(TRanrotWGenerator& generator);
