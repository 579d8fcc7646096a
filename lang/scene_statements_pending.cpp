// Placeholder for the scene statements until their rules are written: each
// statement keyword is rejected as an unexpected token, exactly as a token
// that starts no statement would be. The scene statement files replace this
// file as a whole.
#include "lang/fractal_parser.h"

void FractalParser::saveFrameStatement() { unexpectedToken(); }
void FractalParser::fpsStatement() { unexpectedToken(); }
void FractalParser::precisionStatement() { unexpectedToken(); }
void FractalParser::anglesStatement() { unexpectedToken(); }
void FractalParser::tracingDepthStatement() { unexpectedToken(); }
void FractalParser::antialiasingStatement() { unexpectedToken(); }
void FractalParser::sectionStatement() { unexpectedToken(); }
void FractalParser::randomizeStatement() { unexpectedToken(); }
void FractalParser::randStateStatement() { unexpectedToken(); }
void FractalParser::cameraStatement() { unexpectedToken(); }
void FractalParser::ambientStatement() { unexpectedToken(); }
void FractalParser::lightStatement() { unexpectedToken(); }
void FractalParser::backgroundStatement() { unexpectedToken(); }
void FractalParser::reflectBackgroundStatement() { unexpectedToken(); }
void FractalParser::clearLightsStatement() { unexpectedToken(); }
void FractalParser::buildStatement() { unexpectedToken(); }
void FractalParser::setStatement() { unexpectedToken(); }
void FractalParser::clearSetsStatement() { unexpectedToken(); }

// No scene statement can have run, so there is no camera and nothing to draw:
// the run fails without a message.
bool FractalParser::finishScript() { return false; }
