#include "app/help.h"

#include "app/shell.h"
#include "runtime/files.h"

namespace taotu::app
{

using namespace runtime;

namespace
{

constexpr std::string_view kHelpPage = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>岚舟淘宝图片搬家工具 使用帮助</title>
<style>
body { font-family: "WenQuanYi Micro Hei", "Noto Sans CJK SC", sans-serif; max-width: 52em;
       margin: 2em auto; padding: 0 1em; line-height: 1.6; color: #222; }
h1 { font-size: 1.5em; border-bottom: 2px solid #4a7ab5; padding-bottom: .3em; }
h2 { font-size: 1.2em; margin-top: 1.6em; color: #2f5d92; }
code, pre { background: #ececec; padding: .1em .3em; }
pre { padding: .6em; overflow-x: auto; }
table { border-collapse: collapse; }
td, th { border: 1px solid #bbb; padding: .3em .6em; text-align: left; vertical-align: top; }
</style>
</head>
<body>
<h1>岚舟淘宝图片搬家工具 使用帮助</h1>

<h2>一、怎样使用</h2>
<ol>
<li>把淘宝、天猫或 1688 阿里的商品地址复制到“淘宝地址”框里，每行一个。也可以把每行一个网址的 TXT 文档拖进框里（会替换框里的内容），或把淘宝助理导出的 CSV 数据包拖进来（其路径加为新的一行）。</li>
<li>在“保存位置”点“浏览”选择保存的文件夹；点“打开文件夹”可在文件管理器中打开它。</li>
<li>勾选要下载的内容，点“立即下载”。状态栏显示正在处理第几行，“新下载”显示当前地址新保存的文件数，“图片文件”框列出每个下载的地址。全部完成后状态栏显示“全部下载完毕！”。</li>
</ol>
<p>每一行按其结尾处理：以 <code>.jpg</code>、<code>.gif</code>、<code>.png</code> 或 <code>_.webp</code> 结尾的是图片地址，直接保存；以 <code>.csv</code> 结尾的是淘宝助理数据包的路径，下载包里链接的全部图片；其他的行都当作商品页面地址。</p>
<p>双击地址框清空它；双击“图片文件”框清空记录。关闭窗口会在当前这次下载结束前停止批次，已经保存的文件保留，未完成的文件不会留下。</p>

<h2>二、选项</h2>
<table>
<tr><th>选项</th><th>作用</th></tr>
<tr><td>下载主图</td><td>保存商品的主图和属性图（颜色、款式等小图的大图）。</td></tr>
<tr><td>下载细节图</td><td>保存宝贝描述里的图片，并写一份本地描述页“详情.html”。取消它会同时取消“导出CSV数据包”和“自动删除超链接”。</td></tr>
<tr><td>下载其他图</td><td>保存页面样式表（CSS）里用到的图片。</td></tr>
<tr><td>智能分类保存</td><td>每个商品一个文件夹，图片按类别分放。取消后全部图片直接放在批次文件夹里，并取消“导出CSV数据包”和“显示宝贝标题”。</td></tr>
<tr><td>显示宝贝标题</td><td>商品文件夹名后加上宝贝标题；勾选它会同时勾选“智能分类保存”。</td></tr>
<tr><td>导出CSV数据包</td><td>生成淘宝助理可导入的数据包；勾选它会同时勾选“下载细节图”。</td></tr>
<tr><td>独立包 / 复合包</td><td>每个商品一个数据包，或一次下载的全部商品合成一个数据包。</td></tr>
<tr><td>自动删除超链接</td><td>导出的宝贝描述中去掉超链接。</td></tr>
<tr><td>全部图片</td><td>把页面里的每个图片地址都当作主图下载，网站图标和重复的图片也不例外；不勾选时只保存商品自己的图片，每张一次。</td></tr>
<tr><td>下载主图视频</td><td>商品有主图视频时保存为“主图视频.mp4”，放在商品文件夹里（取消“智能分类保存”时以视频地址的文件名放在批次文件夹里）。</td></tr>
</table>

<h2>三、保存的文件夹</h2>
<p>每次点“立即下载”，在保存位置下新建一个批次文件夹，名字由当前时间和地址行数组成，例如 <code>2014102414505共淘图3个地址</code>。勾选“智能分类保存”时，每个商品在其中有自己的文件夹：</p>
<pre>批次文件夹/
  商品编号_岚舟淘图/
    淘图记录.txt        标题和商品地址
    主图视频.mp4        商品的主图视频（有的话）
    主图及属性图/        1.jpg、2.jpg ……
    宝贝描述/            描述图片和 详情.html（显示已保存图片的本地描述页）
    其他图片/            样式表里的图片
  图片地址的行直接保存在批次文件夹里</pre>
<p>同一文件夹里已有的文件不会再下载；下载失败的图片在记录中注明，下次运行会补上。</p>

<h2>四、CSV 数据包</h2>
<p>数据包是淘宝助理的导入格式：GBK 编码、CRLF 换行、三行表头，每个商品一条记录（标题、类目、价格、所在地、描述、销售属性、SKU 表和图片），旁边有一个放 <code>.tbi</code> 图片的文件夹。用淘宝助理导入后上传到自己的店铺，部分属性上传时需要手动修改。</p>
<p>把淘宝助理导出的、含外部图片链接的 CSV 数据包拖进地址框，可以把包里链接的图片全部下载到本地。</p>

<h2>五、整店宝贝下载</h2>
<p>点“整店宝贝下载”打开“批量获取宝贝链接”窗口：输入淘宝、天猫或 1688 店铺地址（例如 <code>http://shop123.taobao.com</code>），点“获取”，店铺各页的宝贝地址逐行列出，每个地址只列一次。“清空”清空地址框和列表，计数继续累加；“确定”用列表替换主窗口的地址框，再点“立即下载”即可。获取过程中关闭这个窗口会停止获取。</p>

<h2>六、右键菜单和托盘</h2>
<p>在窗口空白处、图片区或托盘图标上点右键打开菜单：“使用帮助”打开本页，“关闭程序”结束程序。双击托盘图标隐藏或显示窗口，隐藏时下载继续进行。同一时间只能运行一个程序副本。</p>
</body>
</html>
)";

} // namespace

std::string_view HelpPage()
{
    return kHelpPage;
}

GbkText HelpFilePath(std::string_view systemFolder)
{
    return PathJoin(systemFolder, "lzqp7_help.html");
}

void OpenHelp(std::string_view systemFolder, Shell& shell)
{
    const GbkText path = HelpFilePath(systemFolder);
    if (!PathExists(path)) {
        // A page that cannot be written is opened all the same: the shell then says it is missing.
        [[maybe_unused]] const bool written = FileWriteAll(path, {kHelpPage});
    }
    shell.ShellOpen(path);
}

} // namespace taotu::app
