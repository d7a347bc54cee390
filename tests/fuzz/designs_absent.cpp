// The fuzz targets make the windows they need without their stored designs.
extern const unsigned char Unit1_dfm[];
extern const unsigned long Unit1_dfm_size;
extern const unsigned char Unit2_dfm[];
extern const unsigned long Unit2_dfm_size;
const unsigned char Unit1_dfm[] = {0};
const unsigned long Unit1_dfm_size = 0;
const unsigned char Unit2_dfm[] = {0};
const unsigned long Unit2_dfm_size = 0;
