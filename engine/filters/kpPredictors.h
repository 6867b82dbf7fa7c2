// The predictors of the Flate and LZW filters (/DecodeParms /Predictor): the TIFF predictor 2 and the PNG
// predictors 10 to 15, undone as the last stage of decoding.
#pragma once

#include <cstdint>
#include <string>

class TkpPDFObject;

extern const char* const SImproperPNGAlgorithm;    // "Improper PNG algorithm tag in stream"
extern const char* const SInvalidPredictorColumns; // "Invalid predictor columns (%d)"

// How the rows of predicted data are laid out.
struct TkpPredictorParms {
    int32_t Predictor = 1; // 1 or missing: none; 2: TIFF; 10 and up: PNG, a tag byte before each row
    int32_t Columns = 1;
    int32_t Colors = 1;
    int32_t BitsPerComponent = 8;
};

// The parameters a /DecodeParms dictionary names (direct values only: the reader resolves references
// before). Nil, null or anything but a dictionary gives no predictor.
TkpPredictorParms PredictorParmsOf(const TkpPDFObject* DecodeParms);

// Data with its predictor undone. PNG rows each carry their own tag; a last row shorter than a whole one is
// dropped. Columns below 1 raise EInvalidPredictorColumns, an unknown PNG tag EImproperPNGAlgorithm.
std::string UndoPredictor(std::string Data, const TkpPredictorParms& Parms);
