// The peer encoder of bench/encode_vs_jlha.py: jLHA (Debian's libjlha-java, the library behind the
// jlha command of jlha-utils) writing its "-lh1-" stream, called through its public API only.
// The jlha command itself offers -lh5-, -lh6- and -lh7- (o[567]) and no switch for -lh1-, so
// this small driver asks the same jar for that method by name.
//
//   java -cp /usr/share/java/jlha.jar:DIR JlhaLh1 raw IN OUT      the bare -lh1- stream of IN
//   java -cp /usr/share/java/jlha.jar:DIR JlhaLh1 archive IN OUT  a .lzh archive of IN, -lh1-
//
// The archive form keeps the library's own choice: where the stream would not be smaller than
// IN it stores IN (-lh0-) instead, which the benchmark reports and then measures the raw form.
import java.io.BufferedOutputStream;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.InputStream;
import java.io.OutputStream;
import jp.gr.java_conf.dangan.util.lha.CompressMethod;
import jp.gr.java_conf.dangan.util.lha.LhaHeader;
import jp.gr.java_conf.dangan.util.lha.LhaOutputStream;
import jp.gr.java_conf.dangan.util.lha.LhaProperty;

public class JlhaLh1 {
  private static final String METHOD = "-lh1-";

  // The input in blocks of 64 KiB, as an archiver reads a file.
  private static void copy(InputStream in, OutputStream out) throws Exception {
    byte[] block = new byte[1 << 16];
    for (int got; (got = in.read(block)) > 0;) out.write(block, 0, got);
  }

  public static void main(String[] args) throws Exception {
    if (args.length != 3 || !(args[0].equals("raw") || args[0].equals("archive"))) {
      System.err.println("usage: JlhaLh1 raw|archive IN OUT");
      System.exit(2);
    }
    File input = new File(args[1]);
    try (InputStream in = new FileInputStream(input);
        OutputStream file = new BufferedOutputStream(new FileOutputStream(args[2]), 1 << 16)) {
      if (args[0].equals("raw")) {
        try (OutputStream out =
            CompressMethod.connectEncoder(file, METHOD, LhaProperty.getProperties())) {
          copy(in, out);
        }
      } else {
        LhaHeader header = new LhaHeader(input.getName());
        header.setCompressMethod(METHOD);
        try (LhaOutputStream out = new LhaOutputStream(file)) {
          out.putNextEntry(header);
          copy(in, out);
          out.closeEntry();
        }
      }
    }
  }
}
