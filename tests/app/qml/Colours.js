.pragma library

// Colours are equal to within rounding to 8 bits a channel: pixels and the tokens' exact
// components never match bit for bit.
function same(actual, expected) {
    return Math.abs(actual.r - expected.r) < 0.003 && Math.abs(actual.g - expected.g) < 0.003 &&
           Math.abs(actual.b - expected.b) < 0.003 && Math.abs(actual.a - expected.a) < 0.003
}

function brightness(colour) {
    return colour.r + colour.g + colour.b
}
