#pragma once
/* The requests the EC emulator driver answers, shared by the driver and by kelvra-ec. Written
 * in C as well as C++, since the driver is a C program. Every request is buffered (input and
 * output share one system buffer) and every number is little-endian.
 *
 * Port read   0x9C416400  input 4 bytes: the port; output 1 byte: the value read.
 * Port write  0x9C41A440  input 5 bytes: the port, then the value; no output.
 * Take log    0x9C412800  no input; output at least the 12-byte header: the port accesses the
 *                         driver has seen since the last take, oldest first, as many as fit.
 *
 * Take-log reply:
 *   offset 0   4 bytes  records in this reply
 *   offset 4   4 bytes  accesses lost since the last take (the log keeps the newest 256)
 *   offset 8   4 bytes  handles open on the device now, the caller's own included
 *   offset 12  records of 8 bytes each:
 *              offset 0  4 bytes  port
 *              offset 4  1 byte   0 for a read (IN), 1 for a write (OUT)
 *              offset 5  1 byte   the value read or written
 *              offset 6  2 bytes  zero
 */

#define EC_EMULATOR_PORT_READ_CODE 0x9C416400u  /* type 0x9C41, function 0x900, read access */
#define EC_EMULATOR_PORT_WRITE_CODE 0x9C41A440u /* type 0x9C41, function 0x910, write access */
#define EC_EMULATOR_TAKE_LOG_CODE 0x9C412800u   /* type 0x9C41, function 0xA00, any access */

#define EC_EMULATOR_LOG_CAPACITY 256u
#define EC_EMULATOR_LOG_HEADER_BYTES 12u
#define EC_EMULATOR_LOG_RECORD_BYTES 8u
#define EC_EMULATOR_LOG_REPLY_BYTES \
    (EC_EMULATOR_LOG_HEADER_BYTES + EC_EMULATOR_LOG_CAPACITY * EC_EMULATOR_LOG_RECORD_BYTES)
#define EC_EMULATOR_LOG_READ 0u
#define EC_EMULATOR_LOG_WRITE 1u
