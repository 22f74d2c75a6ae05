// The socket functions of the RTP layer over engine sockets.
//
// A socket number is an index into the environment's socket lists (UsageEnvironment):
// one IInetSocket and the ISocketStream over it. Numbers are handed out in increasing
// order and never reused. Every function takes the environment first; a number outside
// the lists, or one that was closed, fails (-1, 0 or false) without touching a socket.
//
// All reading goes through the socket stream, which keeps a read position and a
// look-ahead position: readSocketLocal peeks at the look-ahead position, readSocket and
// readSocketBuffer consume, flushSocketBuffer moves one position to the other. That is
// what lets the RTSP client peek at an answer and consume exactly its header while the
// interleaved RTP reader consumes what follows.
//
// No locking here (the socket stream locks itself); all calls come from the session's
// thread.
#pragma once

#include <netinet/in.h>
#include <sys/time.h>

#include <cstdint>

#include "Engine/Plugins/RTSPStreaming/RTSPLib/UsageEnvironment.h"

// Both make an engine socket and its stream (auto-blocking reads of 1360 bytes) and answer
// the new number; nothing is bound or connected here (port and mode are not used): the
// socket is connected by connectTo or by the first writeSocket.
int setupStreamSocket(UsageEnvironment& env, uint16_t port, bool makeNonBlocking = true);
int setupDatagramSocket(UsageEnvironment& env, uint16_t port, bool makeNonBlocking = true);
// Closes the socket and empties the number's entries.
void closeSock(UsageEnvironment& env, int socketNum);

// Connects to the address (IPv4 and port in network order) within seconds (also the
// socket's time-out afterwards); 0 when connected, else -1.
int connectTo(UsageEnvironment& env, int socketNum, const sockaddr_in& address, int seconds, ESocketType type);
// Connects an unconnected socket to address/port (network order) first; true when the
// write was accepted. The TTL is not used.
bool writeSocket(UsageEnvironment& env, int socketNum, in_addr address, uint16_t portNum, uint8_t ttl,
                 const unsigned char* buffer, unsigned bufferSize);

// A consuming read of up to bufferSize bytes: their count, 0 on failure, -1 when the
// socket is not connected. "fromAddress" gets the sender (network order) when given.
int readSocket(UsageEnvironment& env, int socketNum, unsigned char* buffer, unsigned bufferSize,
               sockaddr_in* fromAddress = nullptr, timeval* timeout = nullptr, bool flag = false);
// readSocket until bufferSize bytes came or a read gave nothing; the total. A null buffer
// reads and drops.
int readSocketExact(UsageEnvironment& env, int socketNum, unsigned char* buffer, unsigned bufferSize,
                    sockaddr_in* fromAddress = nullptr, timeval* timeout = nullptr);
// Peeks up to bufferSize bytes from the look-ahead position on; the count peeked.
int readSocketLocal(UsageEnvironment& env, int socketNum, unsigned char* buffer, unsigned bufferSize,
                    sockaddr_in* fromAddress = nullptr);
// Consumes exactly bufferSize bytes: bufferSize, or 0 when they could not be had.
int readSocketBuffer(UsageEnvironment& env, int socketNum, unsigned char* buffer, unsigned bufferSize,
                     sockaddr_in* fromAddress = nullptr);
// The count of bytes waiting (buffered and in the socket), waiting up to the socket's
// time-out for some; -1 when not connected.
int pollSocket(UsageEnvironment& env, int socketNum);
// The same without waiting.
int pollSocketNow(UsageEnvironment& env, int socketNum);
// rollBack true: the look-ahead goes back to the read position; false: the read position
// moves up to the look-ahead (the peeked bytes are consumed). Answers 1.
int flushSocketBuffer(UsageEnvironment& env, int socketNum, bool rollBack);
void resetHistory(UsageEnvironment& env, int socketNum);
void printHistory(UsageEnvironment& env, int socketNum, int count);

// Socket buffer sizes (BufferSizeControl): the size, or -1.
int getSendBufferSize(UsageEnvironment& env, int socketNum);
int getReceiveBufferSize(UsageEnvironment& env, int socketNum);
int setSendBufferTo(UsageEnvironment& env, int socketNum, int requestedSize);
int setReceiveBufferTo(UsageEnvironment& env, int socketNum, int requestedSize);
int increaseSendBufferTo(UsageEnvironment& env, int socketNum, int requestedSize);
int increaseReceiveBufferTo(UsageEnvironment& env, int socketNum, int requestedSize);

// Multicast membership; true on success (the engine socket joins nothing, so false).
bool socketJoinGroup(UsageEnvironment& env, int socketNum, uint32_t groupAddress);
bool socketLeaveGroup(UsageEnvironment& env, int socketNum, uint32_t groupAddress);
bool socketJoinGroupSSM(UsageEnvironment& env, int socketNum, uint32_t groupAddress, uint32_t sourceFilterAddr);
bool socketLeaveGroupSSM(UsageEnvironment& env, int socketNum, uint32_t groupAddress, uint32_t sourceFilterAddr);

// This host's IPv4 address (network order) as the layer sees it, cached for the process
// once it is not 0; 0 with a result message when the host has no usable address. Seeds
// the random generator on the first discovery.
uint32_t ourSourceAddressForMulticast(UsageEnvironment& env);
// Forgets the cached address and takes host names from hostName from now on (null: the
// machine's own name again).
void ourSourceAddressResetForTests(const char* hostName);
// 232.0.1.0 plus a random offset below 0xFFFEFF, in network order.
uint32_t chooseRandomIPv4SSMAddress(UsageEnvironment& env);
// A diagnostic stamp of at most 8 characters.
const char* timestampString();
