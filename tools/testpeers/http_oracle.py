#!/usr/bin/env python3
"""Reference parses of HTTP messages for the HTTP tests, from Python's standard library.

  http_oracle.py request FILE          FILE holds a request head as sent. Prints the
                                       request line split at blanks (method, target,
                                       version, one per line), then one line per header
                                       field as http.client.parse_headers reads it:
                                       hex(name bytes)<TAB>hex(value bytes); last "end".
  http_oracle.py multipart FILE TYPE   FILE holds a body sent with Content-Type TYPE.
                                       Prints one line per part as the email parser reads
                                       it: hex(form-data name)<TAB>hex(payload bytes);
                                       last "end".
"""
import email.parser
import email.policy
import http.client
import io
import sys


def request(path):
    data = open(path, "rb").read()
    stream = io.BytesIO(data)
    line = stream.readline()
    if not line.endswith(b"\r\n"):
        raise SystemExit("request line not ended by CR LF")
    for part in line[:-2].split(b" "):
        print(part.decode("latin-1"))
    headers = http.client.parse_headers(stream)
    if stream.read():
        raise SystemExit("bytes after the empty line")
    for name, value in headers.items():
        print(f"{name.encode('latin-1').hex()}\t{value.encode('latin-1').hex()}")
    print("end")


def multipart(path, content_type):
    body = open(path, "rb").read()
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    if not message.is_multipart():
        raise SystemExit("not multipart")
    for part in message.iter_parts():
        name = part.get_param("name", header="content-disposition")
        print(f"{name.encode('utf-8').hex()}\t{part.get_payload(decode=True).hex()}")
    print("end")


if __name__ == "__main__":
    if sys.argv[1] == "request":
        request(sys.argv[2])
    else:
        multipart(sys.argv[2], sys.argv[3])
